#include "app/call_points.h"

#include "app/desktop.h"
#include "app/main_window.h"
#include "app/window_state/saving.h"
#include "services/database/database.h"

namespace mt::app {

void save_main_window_state(AppHandle&) {
    if (Desktop* desktop = running_desktop()) window_state::save_main_window_state(*desktop);
}

void prewarm_streaming_engine(AppHandle&, std::string_view) {}

std::expected<void, std::string> open_database_into_state(AppHandle& app, bool on_demand) {
    const auto data_folder = app.app_data_dir();
    if (!data_folder) return std::unexpected("No application data folder: " + data_folder.error());
    return app.state->database->with_lock_and_value(
        [&](std::mutex& slot_mutex, std::shared_ptr<services::Database>& slot) {
            return services::open_database(*data_folder, slot_mutex, slot, on_demand);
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

}  // namespace mt::app
