#pragma once
// The spoken control phrases of hands-free listening: the phrase normal form, and which phrase
// stands for which take action in each take state.

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::wake_listener {

enum class WakeCommand { Start = 0, Stop = 1, Pause = 2, Resume = 3 };

// "Start", "Stop", "Pause" or "Resume", as the log prints them.
std::string_view wake_command_name(WakeCommand command);

// The text lower-cased (full Unicode mapping), every character that is neither alphabetic nor
// numeric nor the ASCII apostrophe turned into a space, and the pieces joined by single spaces.
std::string normalize_command_phrase(std::string_view text);

// The take as the phrase step reads it.
enum class TakeState { Idle, Recording, Paused };

// The command the whole decoded text stands for in `state`; none for anything else.
std::optional<WakeCommand> phrase_command(std::string_view text, TakeState state);

}  // namespace mt::services::wake_listener
