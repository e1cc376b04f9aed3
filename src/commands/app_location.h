#pragma once
// The shell's commands around program updates.

#include "commands/command.h"

#include <string>

namespace mt::commands {

inline constexpr std::string_view kUpdateLogTarget = "marrowtindle_lib::commands::app_location";
inline constexpr std::size_t kUpdateFailureMaxChars = 600;

// Starts the installed executable with "--wait-for-exit=<this pid>" and ends this process;
// answers only when the relaunch fails.
CommandResult restart_after_update(const CommandContext& context);
// Logs the first 600 characters of the page's report of a failed install.
CommandResult log_update_failure(const CommandContext& context, std::string raw);
// Always {"status": "ok"}.
CommandResult get_app_location(const CommandContext& context);

}  // namespace mt::commands
