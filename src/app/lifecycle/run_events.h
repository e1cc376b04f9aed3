#pragma once
// The run-event handler: what is saved and removed at exit, the immediate exit, and the
// restart path.

#include "app/runtime/app_handle.h"

#include <atomic>
#include <optional>
#include <variant>

namespace mt::app {

// The exit code with which the framework is asked to restart the program.
inline constexpr int kRestartExitCode = 2147483647;

struct ExitRequested {
    std::optional<int> code;
};
struct LoopExit {};
// The desktop's display went away; runs on the thread that noticed, not on the event loop.
struct DisplayLost {};
using RunEvent = std::variant<ExitRequested, LoopExit, DisplayLost>;

// Set when an exit with the restart code was requested; read and cleared at the final exit.
inline std::atomic<bool> restart_requested{false};

// Exit requests end the process at once with code 0 (1 after a failed set-up), unless the
// restart code was asked for: then the handler returns so that the loop ends and the program
// starts again. A lost display ends it the same way, without touching any window.
void on_run_event(AppHandle& app, const RunEvent& event);

// Deletes this process's hot-key marker "<pid>.json" in the shared hot-key folder.
void remove_hotkey_marker(const AppHandle& app);

}  // namespace mt::app
