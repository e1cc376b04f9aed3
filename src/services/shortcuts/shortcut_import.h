#pragma once
// The import of an exported shortcut file: every record whose trimmed trigger is free is added
// in one transaction; nothing existing is changed.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/database/stored_records.h"
#include "services/shortcuts/snippet_inputs.h"

namespace mt::services {
class Database;
}

namespace mt::services::shortcuts {

struct RejectedSnippet {
    std::string trigger;  // as it came in
    std::string reason;
};

struct SnippetImportResult {
    std::uint64_t added = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t invalid = 0;
    std::uint64_t spoken_names_dropped = 0;
    std::vector<RejectedSnippet> rejected;
};

// The records that passed the checks, as new shortcuts, and the refused ones. Touches no
// database.
struct PreparedImport {
    std::vector<ExpanderSnippet> snippets;
    std::vector<RejectedSnippet> rejected;
};
PreparedImport prepare_snippet_import(const std::vector<ImportSnippetInput>& inputs);

// Adds the prepared records; on a database failure nothing stays and the error is
// "Failed to import shortcuts: {}". The caller holds the database lock.
std::expected<SnippetImportResult, std::string> import_prepared_snippets(Database& database,
                                                                         const PreparedImport& prepared);

// {"added", "duplicates", "invalid", "spoken_names_dropped", "rejected": [{"trigger", "reason"}]}.
nlohmann::ordered_json snippet_import_result_json(const SnippetImportResult& result);

}  // namespace mt::services::shortcuts
