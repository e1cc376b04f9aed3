/*
 * Judges whether a word is already good English or known vocabulary, and finds the vocabulary word
 * it may be a misspelling of. The English tests strip or respell endings and look the result up in
 * the word list; nearest_vocabulary_word searches the index by length, first letter and edit
 * distance. snap_plural_word shows the full order: rule out real words, search, vet the candidate,
 * then fetch its display spelling. Suffixes and letters are compared byte for byte with lower-case
 * tables, so words are expected in lower case.
 */
#include "services/correction/snap_word_helpers.h"

#include <array>
#include <bit>

#include "services/correction/medical_match.h"
#include "services/correction/phonetic.h"
#include "services/correction/specialty_core_terms.h"
#include "services/terms/edition_term_lists.h"
#include "base/text/string_edits.h"
#include "base/text/unicode.h"
#include "services/text/word_lists.h"

namespace mt::services::correction {
namespace {

// min_stem is the number of bytes that must be left in front of the suffix, which keeps short
// words from being cut down to a chance match.
struct InflectionSuffix {
    std::string_view suffix;
    std::size_t min_stem;
};

// Tried from first to last, and the first suffix with an acceptable stem is the one reported.
// "treatments" gives "s" when "treatment" is listed, before "ments" is reached, so reordering
// changes what callers receive.
constexpr std::array<InflectionSuffix, 20> kInflectionSuffixes{{
    {"ations", 5}, {"ation", 5}, {"ators", 5}, {"ator", 5}, {"ions", 5}, {"ion", 5}, {"ers", 5},
    {"er", 5},     {"ings", 4},  {"ing", 4},   {"ed", 4},   {"d", 4},    {"es", 4},  {"s", 4},
    {"ly", 4},     {"ness", 6},  {"ments", 6}, {"ment", 6}, {"ives", 5}, {"ive", 5},
}};

constexpr std::array<std::string_view, 26> kSiblingSuffixes{
    "s",  "es",   "ed", "d",    "ing",  "er",    "ers",    "r",   "rs",   "ion", "ions", "ive", "able",
    "ment", "ments", "ly", "al", "ness", "or", "ors", "ation", "ations", "ant", "ance", "ity", "ic"};

constexpr std::array<std::string_view, 8> kStemCheckEndings{"ing", "er", "ers", "ed", "ion", "ions", "s", "es"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kBritishEndings{{
    {"isations", "izations"}, {"isation", "ization"}, {"ising", "izing"}, {"ised", "ized"},
    {"ises", "izes"},         {"ise", "ize"},         {"ysing", "yzing"}, {"ysed", "yzed"},
    {"yses", "yzes"},         {"yse", "yze"},         {"ogue", "og"},     {"ogues", "ogs"},
    {"aemia", "emia"},        {"oea", "ea"},          {"lled", "led"},    {"lling", "ling"},
    {"ller", "ler"},          {"llor", "lor"},        {"llors", "lors"},  {"llers", "lers"},
    {"udgement", "udgment"},  {"ractise", "ractice"}, {"ractised", "racticed"},
    {"ractising", "racticing"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kBritishParts{{
    {"haem", "hem"},     {"paed", "ped"},     {"anaes", "anes"},       {"aesth", "esth"},
    {"gynaec", "gynec"}, {"oedem", "edem"},   {"oesoph", "esoph"},     {"foet", "fet"},
    {"rrhoe", "rrhe"},   {"aetiol", "etiol"}, {"orthopaed", "orthoped"}, {"caes", "ces"},
    {"leukaem", "leukem"}, {"glycaem", "glycem"},
}};

constexpr std::array<std::string_view, 22> kSiblingFormSuffixes{
    "ations", "ation", "ating", "ated", "ates", "ate", "ator", "ants", "ant", "ance", "ions",
    "ion",    "ive",   "ing",   "ed",   "es",   "s",   "al",   "ic",   "ical", "ity",  "ism"};

// Each of these also stands in kSiblingSuffixes; one missing there would never be tried and could
// not count as a marker.
constexpr std::array<std::string_view, 8> kSecondChanceMarkers{"s", "es", "ed", "ing", "ion", "ions", "ation", "ations"};

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

bool in_set(std::string_view word) { return text::is_listed_english_word(word); }

std::string join(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a);
    s.append(b);
    return s;
}

// The stem has English siblings: at least two other sibling suffixes give English words other
// than the word itself, one of them a common inflection.
bool stem_has_english_siblings(std::string_view base, std::string_view tried, std::string_view word) {
    int found = 0;
    bool marker = false;
    for (auto sibling : kSiblingSuffixes) {
        if (sibling == tried) continue;
        // A final "e" gives way to a suffix that starts with a vowel, so "dose" and "ing" make
        // "dosing".
        std::string form = (base.ends_with('e') && is_vowel(sibling.front()))
                               ? join(base.substr(0, base.size() - 1), sibling)
                               : join(base, sibling);
        // The word under test may not vouch for itself.
        if (form == word || !in_set(form)) continue;
        ++found;
        for (auto m : kSecondChanceMarkers) marker = marker || m == sibling;
    }
    return found >= 2 && marker;
}

// Reached when has_base found no listed base. It accepts the four plainest suffixes on indirect
// evidence: the base is not listed, but enough of its other forms are. The stem is tried as it is
// and, before a vowel, with its "e" restored.
bool second_chance(std::string_view stem, std::string_view suffix, std::string_view word) {
    if (suffix != "s" && suffix != "es" && suffix != "ed" && suffix != "ing") return false;
    std::string bases[2] = {std::string(stem), is_vowel(suffix.front()) ? join(stem, "e") : std::string()};
    for (const auto& base : bases) {
        if (base.empty()) continue;
        // If the base with an added "e" is a word, forms such as base plus "ing" belong to that
        // word and prove nothing about this one. The next test covers the reverse case, where the
        // base without its "e" is the word.
        if (!base.ends_with('e') && in_set(join(base, "e"))) continue;
        if (base.ends_with('e') && base.size() > 4 && in_set(std::string_view(base).substr(0, base.size() - 1))) {
            continue;
        }
        if (stem_has_english_siblings(base, suffix, word)) return true;
    }
    return false;
}

// Undoes the spelling changes a suffix causes, one kind at a time, and looks up each result. The
// suffix must not be empty, as its first letter is read.
bool has_base(std::string_view stem, std::string_view suffix) {
    if (in_set(stem)) return true;
    // "coagulation" leaves "coagul" before "ation", and only the added "ate" leads back to
    // "coagulate".
    if (is_vowel(suffix.front()) && (in_set(join(stem, "e")) || in_set(join(stem, "ate")))) return true;
    // Turns "i" back into "y": "carried" leaves "carri", which becomes "carry".
    if (stem.ends_with('i') && (suffix.front() == 'e' || suffix == "ly" || suffix == "ness" ||
                                suffix == "ment" || suffix == "ments")) {
        if (in_set(join(stem.substr(0, stem.size() - 1), "y"))) return true;
    }
    // Undoes a doubled last letter: "stopped" leaves "stopp", which becomes "stop".
    if ((suffix == "ed" || suffix == "er" || suffix == "ers" || suffix == "ing" || suffix == "ings") &&
        stem.size() >= 2 && stem[stem.size() - 1] == stem[stem.size() - 2]) {
        if (in_set(stem.substr(0, stem.size() - 1))) return true;
    }
    return false;
}

// Inflected forms count as well, so a word respelled by is_real_word_variant need not be listed
// itself.
bool is_english_form(std::string_view word) {
    return text::is_english_word(word) || english_inflection_suffix(word).has_value();
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out(s);
    base::text::replace_all(out, from, to);
    return out;
}

// Calls `f` for the words of a bucket sorted by first byte whose first byte the first-letter
// test may accept for `word`: the same byte, and the sound-alike initials; with each word's
// position in the bucket.
template <class F>
void for_each_compatible_start(const std::vector<std::string_view>& bucket, std::string_view word, F&& f) {
    // The first letter is read right after this, so an empty word has to leave here. The bucket's
    // words must not be empty either, since the search reads their first letters.
    if (word.empty()) return;
    std::string_view starts(&word.front(), 1);
    // The groups are not symmetrical: "c" also looks under "k" and "s", but "k" does not look
    // under "s".
    switch (word.front()) {
        case 'a': case 'e': case 'i': case 'o': case 'u': starts = "aeiou"; break;
        case 'c': starts = "cks"; break;
        case 'k': starts = "ck"; break;
        case 's': starts = "cs"; break;
        case 'f': case 'p': starts = "fp"; break;
        default: break;
    }
    for (char start : starts) {
        auto first = std::lower_bound(bucket.begin(), bucket.end(), start,
                                      [](std::string_view w, char c) { return w.front() < c; });
        for (auto it = first; it != bucket.end() && it->front() == start; ++it) {
            f(*it, static_cast<std::size_t>(it - bucket.begin()));
        }
    }
}

// Short words still get one edit: with divisor 5, lengths 1 to 9 allow one and length 10 allows
// two. The divisor must not be zero.
std::size_t fuzzy_bound(std::size_t length, std::size_t divisor) { return std::max<std::size_t>(1, length / divisor); }

}  // namespace

// The returned view points at the suffix table, not into the word, so it outlives the argument.
std::optional<std::string_view> english_inflection_suffix(std::string_view word) {
    for (const auto& [suffix, min_stem] : kInflectionSuffixes) {
        if (!word.ends_with(suffix)) continue;
        const auto stem = word.substr(0, word.size() - suffix.size());
        if (stem.size() < min_stem) continue;
        // A bare "d" counts only after "e", as in "dosed" from "dose"; other words in "d" are not
        // past forms of this kind.
        if (suffix == "d" && !stem.ends_with('e')) continue;
        if (has_base(stem, suffix) || second_chance(stem, suffix, word)) return suffix;
    }
    return std::nullopt;
}

// There are three outcomes: no value means not a variant, a suffix means an inflected English
// word, and an empty view means a variant without a suffix to report. Callers must test for a
// value and not for text.
std::optional<std::string_view> is_real_word_variant(std::string_view word) {
    if (auto suffix = english_inflection_suffix(word)) return suffix;
    // Recognises a bare stem by its listed forms. If adding "e" gives a word, those forms belong
    // to it: "diagnos" with "ing" and "ed" speaks for "diagnose", not for "diagnos".
    if (word.size() >= 6 && !in_set(join(word, "e"))) {
        int forms = 0;
        for (auto ending : kStemCheckEndings) forms += in_set(join(word, ending)) ? 1 : 0;
        if (forms >= 2) return std::string_view();
    }
    // Swaps one ending at a time, so "organising" is looked up as "organizing". A row whose result
    // is not English does not end the loop; later rows may still match.
    for (const auto& [british, american] : kBritishEndings) {
        if (!word.ends_with(british)) continue;
        if (is_english_form(join(word.substr(0, word.size() - british.size()), american))) {
            return std::string_view();
        }
    }
    // Collects the replacements of all rows, while the loop also tries each row alone.
    // "haematorrhoea" needs both "hem" and "rrhe" to become "hematorrhea", which no single row
    // gives.
    std::string running(word);
    for (const auto& [british, american] : kBritishParts) {
        if (word.find(british) != std::string_view::npos && is_english_form(replace_all(word, british, american))) {
            return std::string_view();
        }
        running = replace_all(running, british, american);
    }
    if (running != word && is_english_form(running)) return std::string_view();
    return std::nullopt;
}

bool is_known_word(const TermIndex& index, std::string_view word) {
    if (text::is_english_word(word) || is_term_word(index, word)) return true;
    if (word.ends_with('s') && is_term_word(index, word.substr(0, word.size() - 1))) return true;
    return word.ends_with("es") && is_term_word(index, word.substr(0, word.size() - 2));
}

// Swaps one listed suffix for another on a stem of at least four bytes. For "ablating", "ating"
// leaves only "abl" and is skipped, but "ing" leaves "ablat", and "ion" then gives "ablation". The
// bare stem is not looked up.
bool has_known_sibling_form(const TermIndex& index, std::string_view word) {
    for (auto x : kSiblingFormSuffixes) {
        if (!word.ends_with(x) || word.size() - x.size() <= 3) continue;
        const auto stem = word.substr(0, word.size() - x.size());
        for (auto y : kSiblingFormSuffixes) {
            if (y == x) continue;
            const std::string form = join(stem, y);
            if (is_term_word(index, form) || text::is_english_word(form)) return true;
        }
    }
    return false;
}

// Returns the closest word and whether it is the only one at that distance. On a tie the first one
// found stays in the result, so callers must check the status before using the word.
NearestTerm nearest_vocabulary_word(std::string_view word, const TermIndex& index, std::size_t divisor) {
    NearestTerm best;
    const std::size_t n = word.size();
    const std::size_t e = fuzzy_bound(n, divisor);
    std::size_t longest = n + e;
    // Longer candidates are allowed by their own length. With 8 letters and divisor 5, one edit
    // reaches length 9, but length 10 has a bound of two and is let in; length 11 would need three
    // and stops the loop.
    for (std::size_t length = n + 1; length < 2 * n && length - n <= fuzzy_bound(length, divisor); ++length) {
        longest = std::max(longest, length);
    }
    const LetterCounts word_counts = letter_counts(word);
    const LetterMask word_mask = letter_mask(word);
    const std::size_t uncounted = static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
        return c < 'a' || c > 'z';
    }));
    // Must stay at least as wide as the loosest match accepted below, or the quick tests would
    // discard valid candidates. Each character of the word outside a to z widens it by one.
    const std::size_t count_limit = std::max(2 * e, longest - n) + uncounted;
    // The test keeps the unsigned subtraction from wrapping when the word is no longer than the
    // bound.
    for (std::size_t length = n > e ? n - e : 0; length <= longest; ++length) {
        for_each_vocabulary_layer(index, [&](const auto& by_length, const auto& all_counts, const auto& all_masks) {
            auto bucket = by_length.find(length);
            if (bucket == by_length.end()) return;
            // Counts and masks run parallel to the bucket, so one position serves all three; they
            // must be built and sorted together.
            const auto& counts = all_counts.at(length);
            const auto& masks = all_masks.at(length);
            for_each_compatible_start(bucket->second, word, [&](std::string_view candidate, std::size_t position) {
                // Each edit moves the letter counts by at most two; a longer term that holds the word's
                // letters in order differs by its extra letters alone. The masks' test is the cheap
                // lower bound of the counts' one.
                if (static_cast<std::size_t>(std::popcount(word_mask ^ masks[position])) > count_limit) return;
                if (letter_count_gap(word_counts, counts[position]) > count_limit) return;
                if (!first_letters_compatible(word, candidate)) return;
                auto distance = bounded_edit_distance(word, candidate, e);
                if (!distance) {
                    // Second way in for longer terms: "metprolol" has its letters in order within
                    // "metoprolol". The distance is then the number of extra letters, which may
                    // exceed the edit bound of the shorter word.
                    if (length <= n || length - n > fuzzy_bound(length, divisor) || !has_letters_in_order(word, candidate)) {
                        return;
                    }
                    distance = length - n;
                }
                // A closer word clears an earlier tie; an equally close one only marks the tie.
                if (best.status == NearestTerm::Status::NotFound || *distance < best.distance) {
                    best = {candidate, *distance, NearestTerm::Status::Unique};
                } else if (*distance == best.distance) {
                    best.status = NearestTerm::Status::Tie;
                }
            });
        });
    }
    return best;
}

// Refuses a swap where one word contains the other, identical words included, because that adds or
// cuts text instead of correcting it. The one exception is a lost final "e", as in "morphin" to
// "morphine".
bool snap_allowed(std::string_view word, std::string_view candidate) {
    const bool word_plus_e = candidate.size() == word.size() + 1 && candidate.starts_with(word) && candidate.back() == 'e';
    if (candidate.find(word) != std::string_view::npos && !word_plus_e) return false;
    if (word.find(candidate) != std::string_view::npos) return false;
    if (is_negated_form(word, candidate)) return false;
    return first_letters_compatible(word, candidate);
}

// Without a suffix on the heard word there is nothing to compare. A required ending decides alone;
// failing that, only the "er" family is accepted, and only for a candidate in "or" or "ors", since
// the two sound alike.
bool suffixes_agree(std::optional<std::string_view> suffix, std::optional<std::string_view> required,
                    std::string_view candidate) {
    if (!suffix) return true;
    const std::string lower = base::text::ascii_lower(candidate);
    if (required) return lower.ends_with(*required);
    if (*suffix == "r" || *suffix == "er" || *suffix == "rs" || *suffix == "ers") {
        return lower.ends_with("or") || lower.ends_with("ors");
    }
    return false;
}

std::optional<std::string> keep_snap_if_suffixes_agree(std::optional<std::string_view> display,
                                                       std::optional<std::string_view> suffix,
                                                       std::optional<std::string_view> required) {
    if (!display || !suffixes_agree(suffix, required, *display)) return std::nullopt;
    return std::string(*display);
}

// A single pass that matches each letter at its earliest place, which suffices for an in-order
// test. An empty word passes.
bool has_letters_in_order(std::string_view word, std::string_view candidate) {
    std::size_t i = 0;
    for (char c : candidate) {
        if (i < word.size() && word[i] == c) ++i;
    }
    return i == word.size();
}

bool is_edition_list_word(std::string_view word) {
    if (terms::is_edition_term_word(word)) return true;
    if (word.ends_with('s') && terms::is_edition_term_word(word.substr(0, word.size() - 1))) return true;
    return word.ends_with("es") && terms::is_edition_term_word(word.substr(0, word.size() - 2));
}

std::optional<std::string> snap_plural_word(const TermIndex& index, std::string_view word) {
    if (!word.ends_with('s')) return std::nullopt;
    const auto stem = word.substr(0, word.size() - 1);
    // A stem that still ends in "s" means the word ended in "ss", which is not a plural to undo.
    if (stem.size() < 6 || stem.ends_with('s')) return std::nullopt;
    // Any sign that the stem is already real stops the snap. The edition lists are asked about the
    // whole word, and that check strips the plural itself.
    if (is_term_or_alternative_word(index, stem) || text::is_english_word(stem) || is_real_word_variant(stem) ||
        text::is_drug_name(stem) || is_core_term_word(stem) || is_edition_list_word(word)) {
        return std::nullopt;
    }
    const auto nearest = nearest_vocabulary_word(stem, index, 5);
    if (nearest.status != NearestTerm::Status::Unique) return std::nullopt;
    const auto candidate = nearest.word;
    // The search covers the entire vocabulary, but only a word from the user's own terms is
    // accepted. A closer word from elsewhere therefore blocks the snap instead of giving way to
    // the user's next best. A candidate in "s" would get a second one below.
    if (!index.user_term_words.contains(candidate) || candidate.ends_with('s') || !snap_allowed(stem, candidate) ||
        !snap_verdict(index, stem, candidate, nearest.distance)) {
        return std::nullopt;
    }
    auto display = vocabulary_display(index, candidate);
    if (!display) return std::nullopt;
    // The search ran on the stem, so the plural is put back: "lipommas" is searched as "lipomma",
    // and a match on "lipoma" comes out as "lipomas".
    return std::string(*display) + "s";
}

}  // namespace mt::services::correction
