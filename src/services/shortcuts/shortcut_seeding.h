#pragma once
// The seeding of an edition's built-in shortcuts: each (set, trigger) is handled once and
// remembered in preload_seeded, so a shortcut the user deleted or changed never comes back.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/stored_records.h"
#include "services/shortcuts/snippet_inputs.h"

namespace mt::services {
class Database;
}

namespace mt::services::shortcuts {

// The row check shared by the seeding and the batch addition: a new shortcut, or nothing after
// the warn line "Shortcut \"{}\" not added: {}".
std::optional<ExpanderSnippet> validate_seed_snippet(const BatchSnippetInput& input);

// Seeds the rows that passed validate_seed_snippet under `set_name`; the number added. On a
// database failure nothing of the call stays and the error is "Failed to load shortcuts: {}".
// The caller holds the database lock.
std::expected<std::uint64_t, std::string> seed_snippets(Database& database, std::string_view set_name,
                                                        const std::vector<ExpanderSnippet>& rows);

}  // namespace mt::services::shortcuts
