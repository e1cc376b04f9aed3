#pragma once
// Counting the user's corrections: one row per recognised wording (unique ignoring ASCII case)
// with the replacement made last and how many times in a row that same replacement was made.
// The learning compares the count with its own threshold.

#include "services/database/database_error.h"

#include <expected>
#include <string_view>

namespace mt::services {

class Database;

// Counts one replacement of `original` by `corrected`, both trimmed of white space. Empty or
// identical texts count nothing and succeed. The caller holds the database lock.
std::expected<void, DatabaseError> upsert_correction_candidate(Database& database,
                                                               std::string_view original,
                                                               std::string_view corrected);

}  // namespace mt::services
