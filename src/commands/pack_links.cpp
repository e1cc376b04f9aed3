#include "commands/pack_links.h"

#include "app/app_handle.h"
#include "commands/dictionary_links.h"

namespace mt::commands {

services::packs::PackLinks pack_links(const CommandContext& context) {
    services::packs::PackLinks links{
        .dictionary = dictionary_links(context),
        .packs_changed = [] {},
        // The system-wide expander is not part of the program yet: its hook never runs, so
        // there are no triggers to read again. Its running flag and reload replace these.
        .expander_running = [] { return false; },
        .reload_expander = [](services::Database&) {},
    };
    if (context.app != nullptr) {
        links.packs_changed = [app = context.app] { app->emit("packs-changed", nullptr); };
    }
    return links;
}

}  // namespace mt::commands
