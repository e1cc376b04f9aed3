#include "app/wiring/database_wiring.h"

#include "services/database/database.h"

namespace mt::app {

std::expected<void, std::string> open_database_into_state(AppHandle& app, bool on_demand) {
    const auto data_folder = app.app_data_dir();
    if (!data_folder) return std::unexpected("No application data folder: " + data_folder.error());
    return app.state->database->with_lock_and_value(
        [&](std::timed_mutex& slot_mutex, std::shared_ptr<services::Database>& slot) {
            return services::open_database(*data_folder, slot_mutex, slot, on_demand);
        });
}

}  // namespace mt::app
