#include "app/desktop/main_window.h"

#include "app/desktop/desktop.h"
#include "app/desktop/window_state/saving.h"
#include "app/runtime/event_loop_calls.h"
#include "base/logging.h"

namespace mt::app {

void show_main_window(Desktop& desktop) {
    // The desktop and the taskbar are never a paste target.
    if (auto front = desktop.paste_targets->foreground_app_outside_shell()) {
        log::debug("marrowtindle_lib", "Stored previous app on window show: {}", front->name);
        desktop.paste_targets->set_take_paste_target(*front);
    }
    (void)on_loop(*desktop.app.platform.event_loop, [&]() -> platform::WindowResult<void> {
        auto& windows = *desktop.app.platform.windows;
        if (!windows.exists("main")) return {};
        // Used for one showing only.
        auto pending = desktop.shell.pending_main_window_position.take(std::nullopt);
        if (pending) (void)windows.set_outer_position("main", *pending);
        (void)windows.show("main");
        (void)windows.focus("main");
        return {};
    });
}

void show_main_window(AppHandle& app) {
    if (Desktop* desktop = running_desktop()) {
        show_main_window(*desktop);
        return;
    }
    // A missing window is no error: there is nothing to show.
    (void)app.platform.windows->show("main");
    (void)app.platform.windows->focus("main");
}

void save_main_window_state(AppHandle&) {
    if (Desktop* desktop = running_desktop()) window_state::save_main_window_state(*desktop);
}

}  // namespace mt::app
