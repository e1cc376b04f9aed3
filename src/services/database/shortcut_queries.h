#pragma once
// The read side of the text shortcuts, the dictionary tombstones and the record of seeded
// built-in shortcuts.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <expected>
#include <vector>

namespace mt::services {

class Database;
class Statement;

// One row of the snippet statements; a NULL spoken name reads as the empty text.
std::expected<ExpanderSnippet, DatabaseError> map_snippet_row(const Statement& row);

// Enabled snippets, by trigger in byte order.
std::expected<std::vector<ExpanderSnippet>, DatabaseError> list_enabled_expander_snippets(
    Database& database);
// Every snippet, by trigger in byte order.
std::expected<std::vector<ExpanderSnippet>, DatabaseError> list_expander_snippets(
    Database& database);

std::expected<std::vector<DeletedPreloadedTerm>, DatabaseError> list_tombstones(Database& database);

// Seeded shortcuts (set name, trigger), by set name, then trigger.
std::expected<std::vector<SeededShortcut>, DatabaseError> list_seeded_shortcuts(Database& database);

}  // namespace mt::services
