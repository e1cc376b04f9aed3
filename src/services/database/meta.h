#pragma once
// The key/value table mt_meta: one-time migration markers and small settings of other
// subsystems. A one-time migration counts as done when its key is present, whatever the value.

#include "services/database/database_error.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

class Database;

std::expected<std::optional<std::string>, DatabaseError> get_meta(Database& database,
                                                                  std::string_view key);

// Inserts the pair or replaces the value of an existing key.
std::expected<void, DatabaseError> set_meta(Database& database, std::string_view key,
                                            std::string_view value);

}  // namespace mt::services
