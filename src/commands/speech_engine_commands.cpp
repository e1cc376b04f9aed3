// Speech engines.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> speech_engine_commands() {
    using K = CommandKind;
    return {
        command<>("windows_engine_before_exit", K::Sync, {}, not_available),
        command<>("windows_engine_exit_cancelled", K::Sync, {}, not_available),
    };
}

}  // namespace mt::commands
