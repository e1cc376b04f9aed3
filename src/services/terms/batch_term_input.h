#pragma once
// One row of the embedded edition term lists and of batch additions to the dictionary.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::terms {

struct BatchTermInput {
    std::string term;
    std::vector<std::string> alternatives;
    std::string category;
    bool use_in_prompt = false;
    std::string specialty = "general";
};

// Reads a row from a JSON object (keys in any order, unknown keys skipped) or from an array of
// four or five values in field order. A missing required field, a value of the wrong type
// (`use_in_prompt` must be true or false, not a number) or an array of another length is an
// error. Duplicate keys are refused by the strict reader that parsed the value.
std::expected<BatchTermInput, std::string> read_batch_term_input(const nlohmann::json& value);

}  // namespace mt::services::terms
