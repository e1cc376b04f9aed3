/*
 * Gives two independent checks for comparing phrases: which dose units a text names, whatever
 * their spelling, and which drug names of one phrase have no counterpart in another. Both return
 * plain collections and leave the verdict to the caller.
 */
#include "services/correction/dose_units.h"

#include <array>

#include "services/correction/phonetic.h"
#include "services/correction/phrase_comparison.h"
#include "services/text/word_lists.h"

namespace mt::services::correction {
namespace {

struct UnitForm {
    std::string_view form;
    std::string_view unit;
    bool after_number_only;
};

// Spellings of one unit share a value, so «10 grams» and «10g» both yield «g». The bare letters
// «g» and «l» count only when joined to a number.
constexpr std::array<UnitForm, 36> kUnitForms{{
    {"g", "g", true},         {"gm", "g", false},          {"gram", "g", false},       {"grams", "g", false},
    {"l", "l", true},         {"liter", "l", false},       {"litre", "l", false},      {"liters", "l", false},
    {"litres", "l", false},   {"ug", "mcg", false},        {"mcg", "mcg", false},      {"microgram", "mcg", false},
    {"micrograms", "mcg", false}, {"mg", "mg", false},     {"milligram", "mg", false}, {"milligrams", "mg", false},
    {"kg", "kg", false},      {"kilogram", "kg", false},   {"kilograms", "kg", false}, {"ng", "ng", false},
    {"nanogram", "ng", false}, {"nanograms", "ng", false}, {"ml", "ml", false},        {"milliliter", "ml", false},
    {"millilitre", "ml", false}, {"milliliters", "ml", false}, {"millilitres", "ml", false},
    {"iu", "unit", false},    {"unit", "unit", false},     {"units", "unit", false},   {"meq", "meq", false},
    {"milliequivalent", "meq", false}, {"milliequivalents", "meq", false},
    {"mmol", "mmol", false}, {"millimole", "mmol", false}, {"millimoles", "mmol", false},
}};

}  // namespace

terms::TextSet dose_aware_word_set(std::string_view text) {
    terms::TextSet units;
    for (const auto& word : split_words(text)) {
        std::size_t digits = 0;
        while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
        const bool after_number = digits > 0 && digits < word.size();
        const std::string_view part = after_number ? std::string_view(word).substr(digits) : std::string_view(word);
        // The longest form, «milliequivalents», has 16 letters, so no match is lost here.
        if (part.size() > 16) continue;
        for (const auto& f : kUnitForms) {
            if (f.form == part && (!f.after_number_only || after_number)) units.insert(std::string(f.unit));
        }
    }
    return units;
}

// Returns, in order, the drug names in `words` that the other phrase does not account for; an
// empty result means that none is missing. A name is accounted for when it stands in the other
// words or text, or when neighbouring words joined without spaces come close to it.
std::vector<std::string> correct_drug_name(const std::vector<std::string>& words,
                                           const terms::TextSet& other_words, std::string_view other_text,
                                           const std::vector<std::string>& other_list) {
    std::vector<std::string> unexplained;
    for (const auto& w : words) {
        if (!text::is_drug_name(w)) continue;
        if (other_words.contains(w) || other_text.find(w) != std::string_view::npos) continue;
        bool explained = false;
        for (std::size_t start = 0; start < other_list.size() && !explained; ++start) {
            std::string run;
            for (std::size_t end = start; end < other_list.size() && !explained; ++end) {
                run += other_list[end];
                // Two fifths of the longer length, rounded down: «lisinopril» against «listen» +
                // «april» allows 11 * 2 / 5 = 4 edits and needs 3.
                const std::size_t bound = std::max(w.size(), run.size()) * 2 / 5;
                explained = bounded_edit_distance(run, w, bound).has_value();
            }
        }
        if (!explained) unexplained.push_back(w);
    }
    return unexplained;
}

}  // namespace mt::services::correction
