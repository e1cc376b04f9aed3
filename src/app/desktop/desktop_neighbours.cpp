#include "app/desktop/desktop_neighbours.h"

#include "app/runtime/app_handle.h"
#include "app/runtime/system_wake_watch.h"
#include "services/wake_listener/wake_control.h"

namespace mt::app {

DesktopNeighbours DesktopNeighbours::stand_ins() {
    auto nothing = [](auto&&...) {};
    DesktopNeighbours n;
    n.screen_lock_watch = nothing;  // program_neighbours() runs the watch
    n.hands_free_on = [] { return services::wake_listener::wake_control().hands_free_on(); };
    n.remove_retired_polish_models = nothing;  // program_neighbours() removes the files
    n.watch_system_wake = [](AppHandle& app) { mt::app::watch_system_wake(app); };
    n.schedule_automatic_backups = nothing;    // program_neighbours() starts the schedule
    n.remove_backup_leftovers = nothing;       // program_neighbours() removes them
    n.clean_diarization_temp_files = nothing;  // program_neighbours() removes the leftovers
    n.track_paste_target = nothing;
    n.foreground_app = [] { return std::optional<ForegroundApp>(); };
    n.foreground_app_outside_shell = [] { return std::optional<ForegroundApp>(); };
    n.set_take_paste_target = nothing;
    n.take_paste_app_name = [] { return std::optional<std::string>(); };
    n.current_paste_target = [] { return std::optional<std::string>(); };
    n.activate_app_window = [](const ForegroundApp&) { return false; };
    n.live_typing_record_empty = [] { return true; };
    // Without the database layer the slot stays empty: commands that need it answer "Database
    // not initialized", and the start-up goes on.
    n.open_database = [](AppHandle&, bool) -> Outcome { return {}; };
    n.usage_today = [](services::Database&) -> std::expected<UsageToday, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
    n.newest_transcription_text =
        [](services::Database&) -> std::expected<std::optional<std::string>, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
    n.vocab_sets_with_counts =
        [](services::Database&) -> std::expected<std::vector<TrayVocabSet>, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
    n.app_icon_png = [](AppHandle& app, std::string_view name)
        -> std::expected<std::optional<std::vector<std::uint8_t>>, std::string> {
        if (!app.platform.app_icons) return std::optional<std::vector<std::uint8_t>>();
        return app.platform.app_icons->icon_png(name);
    };
    return n;
}

}  // namespace mt::app
