// Vocabulary-driven correction.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> correction_commands() {
    return {
        command<bool>("set_learn_from_retyped", Sync, {"enabled"}, not_available),
        command<bool>("set_legal_citations_enabled", Sync, {"enabled"}, not_available),
    };
}

}  // namespace mt::commands
