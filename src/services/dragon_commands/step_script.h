#pragma once
// Turning a Dragon Step-by-step script into voice-command steps: the few statements that insert
// fixed text, press an allowed key or wait are taken; any other line refuses the whole command
// with a sentence naming the line.

#include "services/database/stored_records.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::dragon {

std::expected<std::vector<VoiceCommandStep>, std::string> convert_step_script(std::string_view script);

// The value of one straight-double-quoted string standing alone ("" inside for one quote).
std::optional<std::string> parse_quoted_argument(std::string_view text);

// The message for the first "%", "+", "^" or "~" in the piece.
std::optional<std::string> find_modifier_character(std::string_view piece, std::size_t line);

}  // namespace mt::services::dragon
