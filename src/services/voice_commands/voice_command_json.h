#pragma once
// Reading a voice command from JSON: the editor's record, an export file's entry or a backup's.
// "phrase" and "steps" are required; a missing id or time reads as empty, a missing "enabled"
// as true; unknown members are ignored. Steps go through the one strict step reader.

#include "services/database/stored_records.h"

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace mt::services {

std::expected<VoiceCommand, std::string> read_voice_command(const nlohmann::json& value);

}  // namespace mt::services
