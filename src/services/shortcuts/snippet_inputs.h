#pragma once
// The argument rows of the shortcut import, the seeding and the batch addition, read from the
// JSON the pages send: an object with snake_case keys, or an array of the values in field
// order. A missing required key or a value of the wrong kind (null included) refuses the whole
// list before anything runs; unknown keys are ignored. A key given twice never gets here: the
// strict reader of the request refuses it.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mt::services::shortcuts {

struct ImportSnippetInput {
    std::string trigger;
    std::string expansion;
    std::string category = "general";
    bool case_sensitive = true;
    bool enabled = true;
    std::string spoken_name;
};

struct BatchSnippetInput {
    std::string trigger;
    std::string expansion;
    std::string category;
    bool case_sensitive = true;
    std::string spoken_name;
};

// A list of rows (objects, or arrays of 2 to 6 values); the error names the row and the key.
std::expected<std::vector<ImportSnippetInput>, std::string> read_import_snippet_inputs(const nlohmann::json& rows);

// A list of rows (objects, or arrays of 3 to 5 values).
std::expected<std::vector<BatchSnippetInput>, std::string> read_batch_snippet_inputs(const nlohmann::json& rows);

}  // namespace mt::services::shortcuts
