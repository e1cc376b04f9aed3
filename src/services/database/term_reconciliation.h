#pragma once
// Writes an edition's built-in term list into the dictionary without undoing what the user did:
// deleted terms stay deleted, edited terms keep their edits, and every built-in term keeps its
// stable id. Rows that still carry the older id form are moved to stable ids once per edition.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;

// The number of terms whose insert-or-update statement ran without error. The caller holds the
// database lock for the whole call.
std::expected<std::uint64_t, DatabaseError> reconcile_edition_terms(
    Database& database, std::string_view edition, const std::vector<DictionaryTerm>& terms);
// The same for a list kept without creation times: a row it inserts is created at `created_at`.
std::expected<std::uint64_t, DatabaseError> reconcile_edition_terms(
    Database& database, std::string_view edition, const std::vector<DictionaryTerm>& terms,
    const std::string& created_at);

}  // namespace mt::services
