#pragma once
// The write statements of the text shortcut table. The caller holds the database lock.

#include <cstdint>
#include <expected>
#include <string_view>

#include "services/database/database_error.h"
#include "services/database/statement.h"
#include "services/database/stored_records.h"

namespace mt::services {
class Database;
}

namespace mt::services::shortcuts {

// One INSERT of the eight columns; a taken trigger fails on the UNIQUE constraint.
std::expected<void, DatabaseError> insert_expander_snippet(Database& database, const ExpanderSnippet& snippet);

// The same with INSERT OR IGNORE, prepared once for a list of rows; `run_snippet_insert` gives
// the number of rows it added (0 when the trigger is taken).
std::expected<Statement, DatabaseError> prepare_snippet_insert_or_ignore(Database& database);
std::expected<std::int64_t, DatabaseError> run_snippet_insert(Statement& statement, const ExpanderSnippet& snippet);

// Rewrites trigger, expansion, category, both flags and the spoken name of the row with the
// snippet's id (its creation time and pack stay); the not-found error when no row has the id.
std::expected<void, DatabaseError> update_expander_snippet_row(Database& database, const ExpanderSnippet& snippet);

// True when a row went, false when no row had the id.
std::expected<bool, DatabaseError> delete_expander_snippet_row(Database& database, std::string_view id);

// Whether some shortcut has exactly this trigger.
std::expected<bool, DatabaseError> trigger_in_use(Database& database, std::string_view trigger);

}  // namespace mt::services::shortcuts
