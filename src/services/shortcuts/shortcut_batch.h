#pragma once
// The batch addition of shortcuts: one transaction, no marks, triggers as sent.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "services/shortcuts/snippet_inputs.h"

namespace mt::services {
class Database;
}

namespace mt::services::shortcuts {

// The number of rows whose insert ran without error (a taken trigger inserts nothing and still
// counts). The caller holds the database lock.
std::expected<std::uint64_t, std::string> batch_add_snippets(Database& database,
                                                             const std::vector<BatchSnippetInput>& rows);

}  // namespace mt::services::shortcuts
