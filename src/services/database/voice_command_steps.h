#pragma once
// The one reader that turns JSON into voice-command steps: the steps column, the steps the pages
// send and the steps of a restored backup. It checks only the shape and the types; ranges, key
// names, text lengths and shortcut triggers are the voice-command validator's questions.
//
// A step is an object tagged by "type" ({"type":"key","key":"tab","times":2}, members in any
// order, unknown members ignored) or an array with the variant name first (["key","tab",2]).

#include "services/database/stored_records.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services {

enum class StepReadErrorKind {
    Syntax,  // the text is not one strict JSON value
    InvalidType,
    InvalidValue,
    InvalidLength,
    MissingField,
    DuplicateField,
    UnknownVariant,
};

struct StepReadError {
    StepReadErrorKind kind = StepReadErrorKind::Syntax;
    // Names the kind and what was expected; read from text it ends with the line and column
    // where reading stopped.
    std::string message;
};

enum class StepType { Text, Key, Wait, Shortcut };

// The variant of an exact lower-case name ("text", "key", "wait", "shortcut").
std::optional<StepType> match_voice_command_step_type(std::string_view name);

// One step from a parsed value (no position in the error).
template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_voice_command_step(const Json& value);

// A list of steps from a parsed value.
template <class Json>
std::expected<std::vector<VoiceCommandStep>, StepReadError> read_voice_command_steps(
    const Json& value);

// A list of steps from text: white space may stand around the array, nothing else.
std::expected<std::vector<VoiceCommandStep>, StepReadError> read_voice_command_steps_text(
    std::string_view text);

extern template std::expected<VoiceCommandStep, StepReadError> read_voice_command_step(
    const nlohmann::json&);
extern template std::expected<VoiceCommandStep, StepReadError> read_voice_command_step(
    const nlohmann::ordered_json&);
extern template std::expected<std::vector<VoiceCommandStep>, StepReadError>
read_voice_command_steps(const nlohmann::json&);
extern template std::expected<std::vector<VoiceCommandStep>, StepReadError>
read_voice_command_steps(const nlohmann::ordered_json&);

}  // namespace mt::services
