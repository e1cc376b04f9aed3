#pragma once
// Mirrors the learned targets as dictionary rows ("learned-" ids) in one transaction: new rows
// for newly learned targets, alternatives brought up to date, rows of targets that no longer
// qualify removed. Rows the user edited are never touched.

#include "services/database/database_error.h"

#include <expected>
#include <string>
#include <vector>

namespace mt::services {

class Database;

// The targets for which a row was inserted, in learning-state order. On failure the dictionary
// is left exactly as it was.
std::expected<std::vector<std::string>, DatabaseError> refresh_learned_dictionary(
    Database& database);

}  // namespace mt::services
