#include "app/wiring/desktop_wiring.h"

#include "app/wiring/database_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "app/wiring/dictionary_wiring.h"
#include "app/desktop/desktop.h"
#include "app/wiring/engine_wiring.h"
#include "services/engines/idle_unload.h"
#include "services/audio/screen_lock_watch.h"
#include "services/database/dictionary_queries.h"
#include "services/database/history_queries.h"
#include "services/dictionary/vocab_sets.h"
#include "services/engines/retired_models.h"
#include "services/speaker_labels/diarization_temp_files.h"
#include "services/takes/recording_hotkey.h"

namespace mt::app {

namespace {

// The "screen-lock-watch" thread: polls for ever on the desktop's scheduler; the stop goes
// through the take's hot-key handler as a detached task.
void watch_screen_lock(AppHandle& app) {
    Desktop* desktop = running_desktop();
    if (!desktop) return;
    auto state = app.state;
    services::audio::ScreenLockWatch watch({
        desktop->tasks,
        [state] { return state->is_recording->get(); },
        [desktop] { return desktop->neighbours.is_screen_locked(); },
        *state->take_finishing,
        *state->screen_locked_during_take,
        services::audio::pause_active_recorder,
        [desktop] {
            desktop->tasks.spawn([desktop] { services::takes::handle_recording_hotkey(desktop->takes, true); });
        },
    });
    watch.run();
}

}  // namespace

DesktopNeighbours program_neighbours() {
    DesktopNeighbours n = DesktopNeighbours::stand_ins();
    wire_text_insertion(n);
    n.screen_lock_watch = watch_screen_lock;
    n.idle_unload_task = [](AppHandle& app) { services::idle_unload_task(engine_host(app)); };
    n.remove_retired_polish_models = services::remove_retired_polish_models;
    n.clean_diarization_temp_files = [](const std::filesystem::path& folder) {
        services::clean_diarization_temp_files(folder);
    };
    n.open_database = [](AppHandle& app, bool on_demand) {
        return open_database_into_state(app, on_demand);
    };
    // The tray's figures: today alone (a window of one local day) and the newest record.
    n.usage_today = [](services::Database& database) -> std::expected<UsageToday, std::string> {
        auto totals = services::query_usage_totals(database, 1);
        if (!totals) return std::unexpected(totals.error().text());
        return UsageToday{totals->total_words, totals->time_saved_minutes,
                          totals->active_days_streak};
    };
    n.newest_transcription_text =
        [](services::Database& database) -> std::expected<std::optional<std::string>, std::string> {
        auto records = services::list_recent_transcriptions(database, 1);
        if (!records) return std::unexpected(records.error().text());
        if (records->empty()) return std::nullopt;
        return std::move(records->front().text);
    };
    n.vocab_sets_with_counts =
        [](services::Database& database) -> std::expected<std::vector<TrayVocabSet>, std::string> {
        auto sets = services::list_vocab_sets_with_counts(database);
        if (!sets) return std::unexpected(sets.error().text());
        std::vector<TrayVocabSet> out;
        out.reserve(sets->size());
        for (auto& set : *sets) out.push_back({std::move(set.name), set.active});
        return out;
    };
    n.switch_vocab_set = [](AppHandle& app, const std::string& name, bool active) -> Outcome {
        return services::dictionary::switch_vocab_set(dictionary_links(app), name, active);
    };
    return n;
}

}  // namespace mt::app
