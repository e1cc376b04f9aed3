// Kept apart from the apply: the expander's header and the shortcut rules' header each name
// their own log target with the same constant.
#include "base/logging.h"
#include "services/dragon_commands/dragon_review.h"
#include "services/shortcuts/global_expander.h"

namespace mt::services::dragon {

void reload_expander_if_running(Database& database, shortcuts::GlobalExpander* expander) {
    if (expander == nullptr || !expander->is_running()) return;
    if (auto reloaded = shortcuts::reload_global_expander(*expander, database); !reloaded) {
        log::warn("marrowtindle_lib::commands::dragon_commands",
                  "Dragon commands import: could not refresh the text expander: {}", reloaded.error());
    }
}

}  // namespace mt::services::dragon
