#pragma once
// What the tray and the set-up call of the database and the personal dictionary, one function
// each, so that their tests can answer for the database.

#include "app/desktop/tray_menu.h"
#include "app/desktop/shell_paste_targets.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {
class Database;
}  // namespace mt::services

namespace mt::app {

struct AppHandle;

// Today's usage as the database reports it.
struct UsageToday {
    std::int64_t total_words = 0;
    double time_saved_minutes = 0;
    std::int64_t active_days_streak = 0;
};

using Outcome = std::expected<void, std::string>;

inline constexpr std::string_view kNotAvailableYet = "This feature is not available yet.";

struct DesktopNeighbours {
    // Personal dictionary: stores the flag, emits "vocab-sets-changed" (which rebuilds the
    // tray) and refreshes the engine's prompt terms. Must be called without the database lock.
    // No stand-in: the program wires the dictionary's switch (desktop_wiring).
    std::function<Outcome(AppHandle&, const std::string& name, bool active)> switch_vocab_set;

    // Database: opening into AppState.database, and the tray's three queries (run while the
    // caller holds the database lock).
    std::function<Outcome(AppHandle&, bool on_demand)> open_database;
    std::function<std::expected<UsageToday, std::string>(services::Database&)> usage_today;
    std::function<std::expected<std::optional<std::string>, std::string>(services::Database&)>
        newest_transcription_text;
    std::function<std::expected<std::vector<TrayVocabSet>, std::string>(services::Database&)>
        vocab_sets_with_counts;

    // Every function set to its stand-in.
    static DesktopNeighbours stand_ins();
};

}  // namespace mt::app
