// Engine management and model downloads.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> engine_management_commands() {
    using K = CommandKind;
    using OptionalText = std::optional<std::string>;
    return {
        command<>("get_windows_engine_status", K::Sync, {}, not_available),
        command<OptionalText, OptionalText, OptionalText>(
            "initialize_engine", K::Async, {"edition", "language", "deviceName"}, not_available),
        command<>("reload_engine_hotwords", K::Async, {}, not_available),
        command<>("retry_windows_engine_download", K::Async, {}, not_available),
        command<std::string>("set_whisper_language", K::Async, {"language"}, not_available),
        command<bool>("set_windows_engine_force_cpu", K::Async, {"forceCpu"}, not_available),
    };
}

}  // namespace mt::commands
