// Vocabulary-driven correction.
#include "commands/command_table.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/correction/correction_switches.h"

namespace mt::commands {

namespace {

// The page's "Format legal citations" setting; the clean-up reads the switch before its
// legal-citation stage.
CommandResult set_legal_citations_enabled(const CommandContext&, bool enabled) {
    services::cleanup::set_legal_citations_enabled(enabled);
    return nullptr;
}

// The page's learn-from-fixes setting, read by the paste worker.
CommandResult set_learn_from_retyped(const CommandContext&, bool enabled) {
    services::correction::set_learn_from_retyped(enabled);
    return nullptr;
}

}  // namespace

std::vector<CommandEntry> correction_commands() {
    return {
        command<bool>("set_learn_from_retyped", Sync, {"enabled"}, set_learn_from_retyped),
        command<bool>("set_legal_citations_enabled", Sync, {"enabled"}, set_legal_citations_enabled),
    };
}

}  // namespace mt::commands
