/*
 * Judges whether a source phrase and a target phrase are close enough to pair, and otherwise
 * narrows the target to its matching words or drops the pair. phrases_match_fuzzy first compares
 * both phrases squeezed to bare letters and digits, then looks at the source's words in the term
 * index. A source made of known words that differs too much goes to narrow_or_drop, which seeks a
 * window of the target that fits word by word. words_close is the word test shared by that window
 * search and aligned_words_diverge.
 */
#include "services/correction/phrase_comparison.h"

#include <array>

#include "services/correction/phonetic.h"
#include "services/correction/snap_word_helpers.h"
#include "base/text/string_edits.h"
#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

constexpr std::array<std::string_view, 8> kDoseUnits{"mg", "mcg", "g", "ml", "meq", "iu", "unit", "units"};

// Applied in this order, each to the result of the one before, so "anaemia" becomes "anemia". Both
// sides of a comparison are folded, so a result that is no word, such as "sorce" for "source",
// does no harm.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSpellingFolds{{
    {"oe", "e"}, {"ae", "e"}, {"our", "or"}, {"tre", "ter"}, {"ise", "ize"}, {"yse", "yze"}, {"ogue", "og"},
}};

bool is_alnum_byte(char c) { return base::text::is_ascii_alnum(static_cast<unsigned char>(c)); }

bool is_versus(std::string_view w) { return w == "v" || w == "vs" || w == "versus"; }

// Equal, a versus pair, equal after the spelling folds, or at most half as many edits as the
// longer word has bytes.
bool words_close(std::string_view a, std::string_view b) {
    // The versus forms need their own test: "v" and "versus" are 5 edits apart, and 6 letters
    // allow only 3.
    if (a == b || is_versus_pair(a, b)) return true;
    if (fold_british_spelling(a) == fold_british_spelling(b)) return true;
    const auto distance = bounded_edit_distance(a, b, kUnbounded);
    return distance && std::max(a.size(), b.size()) >= 2 * *distance;
}

bool is_letters_only(std::string_view w) {
    return std::all_of(w.begin(), w.end(), [](char c) {
        return base::text::is_ascii_letter(static_cast<unsigned char>(c));
    });
}

bool has_digit(std::string_view w) {
    return std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Step 8: the source is real words; keep only the window of the target that lines up with it.
PhraseVerdict narrow_or_drop(std::string_view source, std::string_view target) {
    const auto ta = split_trimmed_tokens(source);
    const auto tb = split_trimmed_tokens(target);
    const std::size_t i = ta.size(), j = tb.size();
    // A one-word source, or a target with no more tokens than the source, has no window to narrow
    // to and is dropped.
    if (i > 1 && i < j) {
        for (std::size_t k = 0; k + i <= j; ++k) {
            bool fits = true;
            for (std::size_t p = 0; p < i && fits; ++p) {
                fits =
                    words_close(base::text::ascii_lower(ta[p]), base::text::ascii_lower(tb[k + p]));
            }
            // The leftmost fitting window wins: "blood pressure" against "high blood pressure"
            // fails at "high" and fits one token later. The window keeps the target's own letter
            // case.
            if (!fits) continue;
            std::string window;
            for (std::size_t p = 0; p < i; ++p) {
                if (p > 0) window.push_back(' ');
                window.append(tb[k + p]);
            }
            return {PhraseVerdict::Kind::Narrow, std::move(window)};
        }
    }
    return {PhraseVerdict::Kind::Drop, {}};
}

}  // namespace

std::string squeeze_alphanumeric(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_alnum_byte(c)) out.push_back(base::text::ascii_lower_char(c));
    }
    return out;
}

std::string fold_british_spelling(std::string_view text) {
    std::string current(text);
    for (const auto& [from, to] : kSpellingFolds) base::text::replace_all(current, from, to);
    return current;
}

// Breaks at every byte that is not an ASCII letter or digit, so "beta-blocker" gives two words,
// whereas split_trimmed_tokens keeps it as one.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_alnum_byte(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && is_alnum_byte(text[i])) ++i;
        if (i > start) words.push_back(base::text::ascii_lower(text.substr(start, i - start)));
    }
    return words;
}

// The tokens are views into `text`, which must outlive them.
std::vector<std::string_view> split_trimmed_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    for (auto piece : base::text::split_white_space(text)) {
        while (!piece.empty() && !is_alnum_byte(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && !is_alnum_byte(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) tokens.push_back(piece);
    }
    return tokens;
}

bool is_versus_pair(std::string_view a, std::string_view b) { return is_versus(a) && is_versus(b); }

// Ignores the surplus words of the longer list, so the caller compares the sizes first.
bool aligned_words_diverge(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!words_close(a[i], b[i])) return true;
    }
    return false;
}

PhraseVerdict phrases_match_fuzzy(std::string_view source, std::string_view target, const TermIndex& index) {
    const std::string a = squeeze_alphanumeric(source);
    const std::string b = squeeze_alphanumeric(target);
    if (a.empty() || b.empty()) return {};
    // A pair that only adds a unit to a bare number.
    if (base::text::is_ascii_digit(static_cast<unsigned char>(a.back())) && b.size() > a.size() &&
        b.starts_with(a)) {
        // For "5" and "5 mg" the rest is "mg", and the one-token source leads to a drop. The whole
        // rest must be a unit: "5 mg daily" leaves "mgdaily" and goes on to the later tests.
        const auto unit = std::string_view(b).substr(a.size());
        if (std::find(kDoseUnits.begin(), kDoseUnits.end(), unit) != kDoseUnits.end()) {
            return narrow_or_drop(source, target);
        }
    }
    if (fold_british_spelling(a) == fold_british_spelling(b)) return {};
    const auto wa = split_words(source);
    // A single source word that is known, or has under three letters, is not taken for a
    // misspelling, even one edit away; so this comes before the distance test.
    if (wa.size() == 1 && is_letters_only(wa[0]) && (wa[0].size() < 3 || is_known_word(index, wa[0]))) {
        return narrow_or_drop(source, target);
    }
    const auto distance = bounded_edit_distance(a, b, kUnbounded);
    if (distance && *distance < 2) return {};
    for (const auto& w : wa) {
        // A word with a digit, or an unknown one of three or more letters, means the source may be
        // misheard, so the pair gets the default verdict.
        if (has_digit(w) || (w.size() >= 3 && !is_known_word(index, w))) return {};
    }
    const auto wb = split_words(target);
    // From here the source is known or very short words; the target must match it in word count
    // and word by word to escape narrowing.
    if (wa.size() == 1 || wa.size() != wb.size() || aligned_words_diverge(wa, wb)) {
        return narrow_or_drop(source, target);
    }
    return {};
}

}  // namespace mt::services::correction
