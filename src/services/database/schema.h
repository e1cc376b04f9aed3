#pragma once
// The tables, indexes, triggers and virtual table of the database, created where missing, and
// the columns older files lack, added in place. There is no schema version: every start runs
// the whole sequence.

#include "services/database/database_error.h"

#include <expected>

namespace mt::services {

class Database;

// Runs every schema step in order; a fatal step's failure ends the run with its error, the
// steps before it staying applied.
std::expected<void, DatabaseError> create_schema(Database& database);

}  // namespace mt::services
