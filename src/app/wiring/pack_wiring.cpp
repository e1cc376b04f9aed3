#include "app/wiring/pack_wiring.h"

#include "app/app_handle.h"
#include "app/wiring/expander_wiring.h"
#include "base/logging.h"
#include "app/wiring/dictionary_wiring.h"

namespace mt::commands {

services::packs::PackLinks pack_links(const CommandContext& context) {
    services::packs::PackLinks links{
        .dictionary = dictionary_links(context),
        .packs_changed = [] {},
        .expander_running =
            [] {
                const auto* expander = app::program_global_expander();
                return expander != nullptr && expander->is_running();
            },
        .reload_expander =
            [](services::Database& database) {
                if (auto reloaded = app::reload_program_global_expander(database); !reloaded) {
                    log::warn("marrowtindle_lib::commands::packs",
                              "Text expansion kept its old triggers: {}", reloaded.error());
                }
            },
    };
    if (context.app != nullptr) {
        links.packs_changed = [app = context.app] { app->emit("packs-changed", nullptr); };
    }
    return links;
}

}  // namespace mt::commands
