#pragma once
// Takes whose whole text is a spoken command: the built-in "scratch that" and the user's voice
// commands. They are answered with a command result instead of text to insert.

#include "services/history/database_access.h"
#include "services/transcripts/transcription_result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

// The scratch result: new id, now, empty text, no processing time, the take's duration.
TranscriptionResult command_take_result(double duration_secs, std::string source);

// The take key: the phrase normal form with its leading filler words dropped.
std::string strip_leading_fillers(std::string_view text);

// The id of the oldest enabled voice command whose phrase key is the take's key; none for an
// empty key, a key of more than eight words, no open database or a failed load (logged).
std::optional<std::string> match_voice_command_take(std::string_view text,
                                                    const WithDatabase& with_database);

// The command result for the take's text, or none when the take continues as text.
std::optional<TranscriptionResult> detect_command_take(std::string_view text, double duration_secs,
                                                       const std::string& source,
                                                       const WithDatabase& with_database);

}  // namespace mt::services
