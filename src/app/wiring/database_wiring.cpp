#include "app/wiring/database_wiring.h"

#include "services/database/database.h"
#include "services/database/read_connections.h"

namespace mt::app {

std::expected<void, std::string> open_database_into_state(AppHandle& app, bool on_demand) {
    const auto data_folder = app.app_data_dir();
    if (!data_folder) return std::unexpected("No application data folder: " + data_folder.error());
    auto opened = app.state->database->with_lock_and_value(
        [&](std::timed_mutex& slot_mutex, std::shared_ptr<services::Database>& slot) {
            return services::open_database(*data_folder, slot_mutex, slot, on_demand);
        });
    if (!opened || !app.state->database_readers) return opened;
    // Reads beside the writer only where the file keeps a write-ahead log; elsewhere a reader
    // would wait for the writer's file lock all the same.
    app.state->database->with([&](std::shared_ptr<services::Database>& writer) {
        auto mode = writer->query_text_values("PRAGMA journal_mode");
        if (!mode || mode->size() != 1 || mode->front() != "wal") return;
        app.state->database_readers->open(services::database_file_in(*data_folder).string(),
                                          [writer] { return writer->now(); });
    });
    return opened;
}

}  // namespace mt::app
