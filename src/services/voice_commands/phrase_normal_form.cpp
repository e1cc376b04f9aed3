/*
 * Turns phrases and spoken text into words that can be compared as plain strings. Text is decoded
 * one character at a time and a word ends at the first character that is neither letter, number
 * nor apostrophe. There are two such splitters, and they differ on purpose in how they treat
 * U+2019 and capitals outside A to Z, so their results are not interchangeable. The built-in test
 * uses the narrower one, drops leading fillers and compares what is left with a fixed list.
 */
#include "services/voice_commands/phrase_normal_form.h"

#include "base/text/unicode.h"

#include <algorithm>

namespace mt::services {

namespace {

constexpr char32_t kTypographicApostrophe = 0x2019;

constexpr std::array<std::string_view, 3> kBuiltinPhrases = {"scratch that", "delete that",
                                                             "undo that"};

std::string join_words(const std::vector<std::string>& words, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < words.size(); ++i) {
        // The separator hangs on the text so far, not on the index, so starting past the fillers
        // leaves no leading space.
        if (!joined.empty()) joined += ' ';
        joined += words[i];
    }
    return joined;
}

// The built-in test's own form: letters, numbers and U+0027 kept with only A to Z lower-cased;
// everything else, U+2019 included, a break.
std::vector<std::string> builtin_form_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t pos = 0; pos < text.size();) {
        const base::text::DecodedChar c = base::text::decode_at(text, pos);
        pos += c.size;
        if (c.cp == U'\'' || base::text::is_alphanumeric(c.cp)) {
            base::text::append_utf8(word, base::text::is_ascii_upper(c.cp) ? c.cp + 32 : c.cp);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no guaranteed content; clearing it makes it a sure empty
            // start for the next word.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

bool is_leading_filler_word(std::string_view word) {
    return std::ranges::find(kLeadingFillerWords, word) != kLeadingFillerWords.end();
}

std::vector<std::string> normalize_phrase(std::string_view phrase) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t pos = 0; pos < phrase.size();) {
        const base::text::DecodedChar c = base::text::decode_at(phrase, pos);
        pos += c.size;
        if (c.cp == U'\'' || c.cp == kTypographicApostrophe) {
            // An apostrophe on its own still makes a word: "rock ' roll" gives three.
            word += '\'';
        } else if (base::text::is_alphanumeric(c.cp)) {
            base::text::append_lower(word, c.cp);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string normalized_phrase_text(std::string_view phrase) {
    return join_words(normalize_phrase(phrase), 0);
}

bool is_builtin_phrase(std::string_view text) {
    const std::vector<std::string> words = builtin_form_words(text);
    std::size_t first = 0;
    while (first < words.size() && is_leading_filler_word(words[first])) ++first;
    // Empty text and text of fillers alone end here.
    if (first == words.size()) return false;
    const std::string rest = join_words(words, first);
    return std::ranges::any_of(kBuiltinPhrases, [&](std::string_view phrase) {
        if (rest == phrase) return true;
        // Said twice means phrase, one space, phrase: "scratch that" has 12 characters, so the
        // doubled text must have 25. The size check also makes the index at the phrase's end
        // valid.
        return rest.size() == phrase.size() * 2 + 1 && rest.starts_with(phrase) &&
               rest[phrase.size()] == ' ' && rest.ends_with(phrase);
    });
}

}  // namespace mt::services
