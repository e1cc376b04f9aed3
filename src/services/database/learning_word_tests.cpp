/*
 * Decides whether a word is too ordinary to identify a phrase. A word is trimmed, stripped of
 * apostrophes and lower-cased, then tested for digits, separators, letters and length, and only
 * what remains goes to the English word hook. Both hooks live in one shared object that the setter
 * replaces whole, so the answers depend on its having been filled beforehand.
 */
#include "services/database/learning_word_tests.h"

#include "base/text/unicode_words.h"

#include <string>

#include <unicode/uchar.h>

namespace mt::services {

namespace {

// Created on first use, so it exists even if called while other static objects are being set up.
WordTestHooks& hooks() {
    static WordTestHooks instance;
    return instance;
}

// Uses Unicode properties and not ASCII ranges, so accented letters and digits of other scripts
// also count.
bool is_alphanumeric(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(code);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The word without the characters at either end that are neither letters nor numbers.
std::string_view strip_non_alphanumeric(std::string_view word) {
    // A begin equal to the size means nothing has been found yet. For "(ok)" begin becomes 1 and
    // end 3, which leaves "ok".
    std::size_t begin = word.size();
    std::size_t end = 0;
    for (std::size_t offset = 0; offset < word.size();) {
        const std::size_t start = offset;
        if (is_alphanumeric(base::text::next_char(word, offset))) {
            if (begin == word.size()) begin = start;
            end = offset;
        }
    }
    return begin < end ? word.substr(begin, end - begin) : std::string_view();
}

// Drops the straight and the curly form alike, so both spellings of "don't" become "dont". The
// curly one takes several bytes, which are skipped together.
std::string without_apostrophes(std::string_view word) {
    static constexpr std::string_view kRightSingleQuote = "\u2019";
    std::string result;
    result.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        if (word[i] == '\'') {
            ++i;
        } else if (word.substr(i).starts_with(kRightSingleQuote)) {
            i += kRightSingleQuote.size();
        } else {
            result += word[i++];
        }
    }
    return result;
}

bool has_compound_separator(std::string_view word) {
    return word.find_first_of("-./_") != std::string_view::npos ||
           word.find("\u2010") != std::string_view::npos ||
           word.find("\u2011") != std::string_view::npos;
}

}  // namespace

void set_word_test_hooks(WordTestHooks hooks_to_use) { hooks() = std::move(hooks_to_use); }

bool is_english_word_hook(std::string_view word) {
    const auto& test = hooks().is_english_word;
    // An unset function gives false, which makes plain words of three or more letters count as
    // uncommon.
    return test && test(word);
}

bool is_caps_only_fix_hook(std::string_view from, std::string_view to) {
    const auto& test = hooks().is_caps_only_fix;
    return test && test(from, to);
}

bool is_common_word(std::string_view word) {
    const std::string_view core = strip_non_alphanumeric(word);
    // Nothing but punctuation says nothing about the target.
    if (core.empty()) return true;
    const std::string lowered = base::text::to_lower_unicode(without_apostrophes(core));
    for (char c : lowered) {
        // One ASCII digit anywhere is enough, so "b12" is common.
        if (is_ascii_digit(c)) return true;
    }
    if (has_compound_separator(lowered)) {
        std::size_t piece_start = 0;
        // Runs one step past the end so that the last piece is tested too. In "x-ray" the piece
        // "x" is common for its length, and "ray" then decides through the word list. Empty pieces
        // between adjacent separators are skipped, and a piece holds no separator, so the
        // recursion goes one level deep.
        for (std::size_t i = 0; i <= lowered.size(); ++i) {
            if (i < lowered.size() && (is_ascii_letter(lowered[i]) || is_ascii_digit(lowered[i]))) {
                continue;
            }
            if (i > piece_start &&
                !is_common_word(std::string_view(lowered).substr(piece_start, i - piece_start))) {
                return false;
            }
            piece_start = i + 1;
        }
        return true;
    }
    for (char c : lowered) {
        // A letter outside ASCII, as in "naïve", makes the word uncommon without asking the word
        // list, which takes ASCII words only.
        if (!is_ascii_letter(c)) return false;
    }
    if (lowered.size() <= 2) return true;
    return is_english_word_hook(lowered);
}

bool has_distinctive_word(std::string_view phrase) {
    bool distinctive = false;
    base::text::for_each_word(phrase, [&](std::string_view word) {
        if (!distinctive && !is_common_word(word)) distinctive = true;
    });
    return distinctive;
}

}  // namespace mt::services
