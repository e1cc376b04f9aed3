/*
 * Two of these functions have empty bodies, so calling them changes nothing; the others open the
 * database into the slot held by the application state and bring the "main" window forward.
 */
#include "app/call_points.h"

#include "services/database/database.h"

namespace mt::app {

void save_main_window_state(AppHandle&) {}

void prewarm_streaming_engine(AppHandle&, std::string_view) {}

std::expected<void, std::string> open_database_at_startup(AppHandle& app) {
    const auto data_folder = app.app_data_dir();
    // Returning here leaves the database slot untouched.
    if (!data_folder) return std::unexpected("No application data folder: " + data_folder.error());
    return app.state->database->with_lock_and_value(
        [&](std::mutex& slot_mutex, std::shared_ptr<services::Database>& slot) {
            return services::open_database(*data_folder, slot_mutex, slot, false);
        });
}

void show_main_window(AppHandle& app) {
    // A missing window is no error: there is nothing to show.
    (void)app.platform.windows->show("main");
    (void)app.platform.windows->focus("main");
}

}  // namespace mt::app
