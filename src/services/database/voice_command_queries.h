#pragma once
// Reading the stored voice commands. A row whose steps do not parse is left out with a warning,
// so one damaged command does not hide the others.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <expected>
#include <vector>

namespace mt::services {

class Database;

// Oldest first (created_at, then id).
std::expected<std::vector<VoiceCommand>, DatabaseError> load_voice_command_rows(Database& database);

}  // namespace mt::services
