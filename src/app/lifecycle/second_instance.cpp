#include "app/lifecycle/second_instance.h"

#include "app/desktop/main_window.h"
#include "app/lifecycle/command_line.h"
#include "app/desktop/desktop_setup.h"
#include "base/logging.h"

namespace mt::app {

std::string on_second_instance(AppHandle& app, const platform::SecondInstance& second,
                               const base::Guarded<std::string>& address_line) {
    if (has_autostart_argument(second.arguments)) {
        log::info("marrowtindle_lib",
                  "A second launch at login was ignored; the app is already running");
        return {};
    }
    log::info("marrowtindle_lib", "A second launch was stopped; showing the running window");
    app.platform.event_loop->post([&app] {
        show_main_window(app);
        auto& windows = *app.platform.windows;
        if (!windows.exists("main")) return;
        (void)windows.unminimize("main");
        (void)windows.show("main");
        (void)windows.focus("main");
    });
    return runs_headless(app) ? address_line.get() : std::string();
}

}  // namespace mt::app
