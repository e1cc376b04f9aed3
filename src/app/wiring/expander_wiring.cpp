/*
 * Makes the text expander at its first use and hands out the same one afterwards. The desktop's
 * mutex keeps two first callers from each building one. A reload goes through the same accessor,
 * so it can also be the call that creates the expander.
 */
#include "app/wiring/expander_wiring.h"

#include "app/desktop/desktop.h"
#include "app/wiring/text_insertion_wiring.h"

namespace mt::app {

services::shortcuts::GlobalExpander* program_global_expander() {
    services::text_insertion::Insertion* insertion = program_insertion();
    Desktop* desktop = running_desktop();
    if (!insertion || !desktop) return nullptr;
    std::lock_guard lock(desktop->insertion_mutex);
    if (!desktop->expander) {
        auto& platform = desktop->app.platform;
        desktop->expander = std::make_unique<services::shortcuts::GlobalExpander>(
            services::shortcuts::ExpanderParts{*insertion, *platform.input_hook, *platform.key_translator});
    }
    // The desktop keeps ownership. The lock ends with this return, so it covers the creation but
    // not the caller's use of the expander.
    return desktop->expander.get();
}

std::expected<void, std::string> reload_program_global_expander(services::Database& database) {
    auto* expander = program_global_expander();
    if (!expander) return {};
    return services::shortcuts::reload_global_expander(*expander, database);
}

}  // namespace mt::app
