#include "app/wiring/desktop_wiring.h"

#include "app/wiring/database_wiring.h"
#include "app/wiring/dictionary_wiring.h"
#include "services/database/dictionary_queries.h"
#include "services/database/history_queries.h"
#include "services/dictionary/vocab_sets.h"

namespace mt::app {

DesktopNeighbours program_neighbours() {
    DesktopNeighbours n = DesktopNeighbours::stand_ins();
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
        // An empty history is a success without a text, which keeps it distinct from a failed
        // query.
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
    // Takes the app rather than an open database: the links reach the database cell themselves and
    // carry the change signal, which must be raised without the database lock.
    n.switch_vocab_set = [](AppHandle& app, const std::string& name, bool active) -> Outcome {
        return services::dictionary::switch_vocab_set(dictionary_links(app), name, active);
    };
    return n;
}

}  // namespace mt::app
