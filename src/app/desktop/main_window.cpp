#include "app/desktop/main_window.h"

#include "app/desktop/desktop.h"
#include "app/runtime/event_loop_calls.h"
#include "base/logging.h"

namespace mt::app {

void show_main_window(Desktop& desktop) {
    // The desktop and the taskbar are never a paste target.
    if (auto front = desktop.neighbours.foreground_app_outside_shell()) {
        log::debug("marrowtindle_lib", "Stored previous app on window show: {}", front->name);
        desktop.neighbours.set_take_paste_target(*front);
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

}  // namespace mt::app
