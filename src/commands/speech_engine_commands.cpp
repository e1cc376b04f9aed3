// Speech engines.
#include "app/lifecycle/session_marker.h"
#include "commands/command_table.h"
#include "services/engines/whisper_backend_choice.h"

namespace mt::commands {

namespace {

// The updater is about to end the program: neither the probe guard nor the session marker may
// make that end look like a crash.
CommandResult windows_engine_before_exit(const CommandContext&) {
    services::clear_probe_guard_on_exit();
    app::remove_session_marker();
    return nullptr;
}

// The end was called off: both come back.
CommandResult windows_engine_exit_cancelled(const CommandContext&) {
    services::rearm_probe_guard_after_cancelled_exit();
    app::restore_session_marker();
    return nullptr;
}

}  // namespace

std::vector<CommandEntry> speech_engine_commands() {
    return {
        command<>("windows_engine_before_exit", Sync, {}, windows_engine_before_exit),
        command<>("windows_engine_exit_cancelled", Sync, {}, windows_engine_exit_cancelled),
    };
}

}  // namespace mt::commands
