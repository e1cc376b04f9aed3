// Engine management and model downloads.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> engine_management_commands() {
    return {
        command<>("get_windows_engine_status", Sync, {}, not_available),
        command<OptionalText, OptionalText, OptionalText>(
            "initialize_engine", Async, {"edition", "language", "deviceName"}, not_available),
        command<>("reload_engine_hotwords", Async, {}, not_available),
        command<>("retry_windows_engine_download", Async, {}, not_available),
        command<std::string>("set_whisper_language", Async, {"language"}, not_available),
        command<bool>("set_windows_engine_force_cpu", Async, {"forceCpu"}, not_available),
    };
}

}  // namespace mt::commands
