#pragma once
// Terms handed over by a caller, merged into the dictionary as the word-list import merges them:
// known terms gain the alternatives they lack, new ones become user terms, and a set the terms
// name is created switched off when missing.

#include "services/dictionary/dictionary_links.h"
#include "services/dictionary/term_merge.h"

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::dictionary {

struct ImportTermInput {
    std::string term;
    std::vector<std::string> alternatives;
    std::string category = "general";
    bool use_in_prompt = true;
    std::string vocab_set;  // empty: no set
};

// Reads an object with a required "term" and optional "alternatives", "category",
// "use_in_prompt" and "vocab_set" (null counts as absent; unknown keys are skipped). The error
// names the field.
std::expected<ImportTermInput, std::string> read_import_term_input(const nlohmann::json& value);

// Emits "vocab-sets-changed" after the merge only when some input names a set; never refreshes
// the prompt terms.
std::expected<TermMergeCounts, std::string> import_dictionary_terms(
    const DictionaryLinks& links, std::vector<ImportTermInput> inputs);

}  // namespace mt::services::dictionary
