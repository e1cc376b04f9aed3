#include "services/correction/known_word_forms.h"

#include "services/correction/specialty_core_terms.h"
#include "services/terms/edition_term_lists.h"
#include "services/text/word_lists.h"

#include <algorithm>
#include <array>
#include <string>

namespace mt::services::correction {
namespace {

struct Ending {
    std::string_view suffix;
    std::string_view replacement;
};

// Each ending of a form and the endings its listed base may have instead; tried in order.
constexpr std::array<Ending, 31> kInflections{{
    {"ies", "y"},     {"es", ""},       {"s", ""},      {"etic", "esis"}, {"esis", "etic"},
    {"otic", "osis"}, {"osis", "otic"}, {"tic", "sis"}, {"sis", "tic"},   {"ic", "ia"},
    {"ia", "ic"},     {"ic", "ium"},    {"al", ""},     {"al", "e"},      {"al", "a"},
    {"al", "um"},     {"al", "us"},     {"al", "is"},   {"ar", ""},       {"ar", "e"},
    {"ar", "a"},      {"ar", "um"},     {"ied", "y"},   {"ed", ""},       {"ed", "e"},
    {"ing", ""},      {"ing", "e"},     {"ily", "y"},   {"ally", "al"},   {"ly", ""},
    {"ical", "ic"},
}};

constexpr std::size_t kMinStem = 3;

// Prefixes that make a new word of a whole listed word ("interfragmentary", "periligamentous").
constexpr std::array<std::string_view, 34> kPrefixes{
    "inter",  "intra", "extra", "peri",   "para", "supra", "infra", "sub",   "trans",
    "pre",    "post",  "anti",  "hyper",  "hypo", "poly",  "multi", "micro", "macro",
    "pseudo", "semi",  "non",   "retro",  "endo", "epi",   "ultra", "hemi",  "juxta",
    "circum", "mid",   "intro", "contra", "over", "under", "ante"};

// Endings a combining form's stem may drop ("capsul-o" from "capsule", "bas-i" from "base").
constexpr std::array<std::string_view, 10> kStemEndings{"",   "e", "a",  "um", "us",
                                                        "is", "y", "ia", "al", "ic"};

constexpr std::size_t kMinCompoundRest = 5;
constexpr std::size_t kMinClipped = 5;

bool doubled_consonant_base(const TermIndex& index, std::string_view stem) {
    return stem.size() > kMinStem && stem[stem.size() - 1] == stem[stem.size() - 2] &&
           is_listed_word(index, stem.substr(0, stem.size() - 1));
}

bool is_listed_or_inflection(const TermIndex& index, std::string_view word) {
    return is_listed_word(index, word) || is_listed_inflection(index, word);
}

// The combining form is a listed word's stem followed by "o" or "i" ("patho", "capsulo").
bool is_combining_form(const TermIndex& index, std::string_view part) {
    if (part.size() < kMinStem + 1 || (part.back() != 'o' && part.back() != 'i')) return false;
    const auto stem = part.substr(0, part.size() - 1);
    std::string base;
    for (auto ending : kStemEndings) {
        base.assign(stem);
        base.append(ending);
        if (base.size() > kMinStem && is_listed_word(index, base)) return true;
    }
    return false;
}

}  // namespace

bool is_listed_word(const TermIndex& index, std::string_view word) {
    return text::is_english_word(word) || is_term_word(index, word) ||
           terms::is_edition_term_word(word) || text::is_drug_name(word) || is_core_term_word(word);
}

bool is_listed_inflection(const TermIndex& index, std::string_view word) {
    std::string base;
    for (const auto& [suffix, replacement] : kInflections) {
        if (!word.ends_with(suffix) || word.size() < suffix.size() + kMinStem) continue;
        const auto stem = word.substr(0, word.size() - suffix.size());
        base.assign(stem);
        base.append(replacement);
        if (is_listed_word(index, base)) return true;
        if ((suffix == "ed" || suffix == "ing") && replacement.empty() &&
            doubled_consonant_base(index, stem)) {
            return true;
        }
    }
    return false;
}

bool is_listed_compound(const TermIndex& index, std::string_view word) {
    for (auto prefix : kPrefixes) {
        if (word.size() >= prefix.size() + kMinCompoundRest && word.starts_with(prefix) &&
            is_listed_or_inflection(index, word.substr(prefix.size()))) {
            return true;
        }
    }
    for (std::size_t split = kMinStem + 1; split + kMinCompoundRest <= word.size(); ++split) {
        const auto rest = word.substr(split);
        if (is_combining_form(index, word.substr(0, split)) && is_listed_or_inflection(index, rest))
            return true;
    }
    return false;
}

bool is_clipped_term(const TermIndex& index, std::string_view word) {
    if (word.size() < kMinClipped) return false;
    return vocabulary_extends(index, word);
}

bool is_known_word_form(const TermIndex& index, std::string_view word) {
    return is_listed_word(index, word) || is_listed_inflection(index, word) ||
           is_listed_compound(index, word) || is_clipped_term(index, word);
}

}  // namespace mt::services::correction
