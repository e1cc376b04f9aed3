#include "app/wiring/pack_wiring.h"

#include "app/runtime/app_handle.h"
#include "app/wiring/expander_wiring.h"
#include "base/logging.h"
#include "app/wiring/dictionary_wiring.h"

namespace mt::app {

services::packs::PackLinks pack_links(AppHandle* app) {
    services::packs::PackLinks links{
        .dictionary = dictionary_links(app),
        .packs_changed = [] {},
        .expander_running =
            [] {
                const auto* expander = program_global_expander();
                return expander != nullptr && expander->is_running();
            },
        .reload_expander =
            [](services::Database& database) {
                if (auto reloaded = reload_program_global_expander(database); !reloaded) {
                    log::warn("marrowtindle_lib::commands::packs",
                              "Text expansion kept its old triggers: {}", reloaded.error());
                }
            },
    };
    if (app != nullptr) {
        links.packs_changed = [app] { app->emit("packs-changed", nullptr); };
    }
    return links;
}

}  // namespace mt::app
