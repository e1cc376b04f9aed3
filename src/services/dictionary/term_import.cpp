/*
 * Turns JSON from a caller into dictionary terms and merges them. The reader checks one object and
 * stops at its first bad field. The import then converts the accepted inputs, hands the whole
 * batch to merge_terms_into_dictionary in one call and signals a set change afterwards.
 */
#include "services/dictionary/term_import.h"

#include "services/database/database.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/dictionary_terms.h"
#include "base/text/unicode.h"

#include <algorithm>

namespace mt::services::dictionary {
namespace {

// The field's value when present and not null.
const nlohmann::json* field(const nlohmann::json& object, const char* key) {
    // The returned pointer refers into the caller's object and is valid only while that object
    // lives unchanged.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::unexpected<std::string> wrong_field(const char* key, const char* expected) {
    return std::unexpected(std::string("field `") + key + "` must be " + expected);
}

}  // namespace

std::expected<ImportTermInput, std::string> read_import_term_input(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(std::string("each term must be an object"));
    ImportTermInput input;
    const auto* term = field(value, "term");
    if (term == nullptr) return std::unexpected(std::string("missing field `term`"));
    if (!term->is_string()) return wrong_field("term", "a string");
    // An empty or blank string passes here; the merge later counts such a term as invalid.
    input.term = term->get<std::string>();
    if (const auto* alternatives = field(value, "alternatives")) {
        if (!alternatives->is_array()) return wrong_field("alternatives", "a list of strings");
        // One entry that is not a string rejects the whole term, not just that entry. An empty
        // list is accepted.
        for (const auto& alternative : *alternatives) {
            if (!alternative.is_string()) return wrong_field("alternatives", "a list of strings");
            input.alternatives.push_back(alternative.get<std::string>());
        }
    }
    // From here on an absent field leaves the struct's default in place: category "general",
    // use_in_prompt true, no set.
    if (const auto* category = field(value, "category")) {
        if (!category->is_string()) return wrong_field("category", "a string");
        input.category = category->get<std::string>();
    }
    if (const auto* prompt = field(value, "use_in_prompt")) {
        if (!prompt->is_boolean()) return wrong_field("use_in_prompt", "a boolean");
        input.use_in_prompt = prompt->get<bool>();
    }
    if (const auto* set = field(value, "vocab_set")) {
        if (!set->is_string()) return wrong_field("vocab_set", "a string");
        input.vocab_set = set->get<std::string>();
    }
    return input;
}

std::expected<TermMergeCounts, std::string> import_dictionary_terms(
    const DictionaryLinks& links, std::vector<ImportTermInput> inputs) {
    // Worked out before the loop below moves the set names out of the inputs. A name of white
    // space only does not count as a set.
    const bool names_a_set = std::any_of(inputs.begin(), inputs.end(), [](const auto& input) {
        return !base::text::trim_white_space(input.vocab_set).empty();
    });
    std::vector<DictionaryTerm> terms;
    terms.reserve(inputs.size());
    for (auto& input : inputs) {
        DictionaryTerm term =
            new_dictionary_term(std::move(input.term), std::move(input.alternatives),
                                std::move(input.category), input.use_in_prompt);
        term.vocab_set = std::move(input.vocab_set);
        terms.push_back(std::move(term));
    }
    auto counts = with_open_database(
        links.with_database, [&](Database& database) -> std::expected<TermMergeCounts, std::string> {
            auto merged = merge_terms_into_dictionary(database, terms);
            if (!merged) return failure("Failed to import terms: ", merged.error());
            return *merged;
        });
    // The signal follows the names given, not what the merge did: it goes out even when the set
    // already existed, but not after a failed merge.
    if (counts && names_a_set) links.vocab_sets_changed();
    return counts;
}

}  // namespace mt::services::dictionary
