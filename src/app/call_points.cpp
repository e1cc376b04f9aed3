#include "app/call_points.h"

namespace mt::app {

void save_main_window_state(AppHandle&) {}

void clear_probe_guard_on_exit() {}

void prewarm_streaming_engine(AppHandle&, std::string_view) {}

void open_database_at_startup(AppHandle&) {}

void show_main_window(AppHandle& app) {
    // A missing window is no error: there is nothing to show.
    (void)app.platform.windows->show("main");
    (void)app.platform.windows->focus("main");
}

}  // namespace mt::app
