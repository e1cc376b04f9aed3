// Speech engines.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> speech_engine_commands() {
    return {
        command<>("windows_engine_before_exit", Sync, {}, not_available),
        command<>("windows_engine_exit_cancelled", Sync, {}, not_available),
    };
}

}  // namespace mt::commands
