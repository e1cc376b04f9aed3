#pragma once
// What the desktop shell calls of subsystems and platform parts that are built elsewhere: one
// function each, named as those parts name them. Until a part is wired in, its function keeps
// the caller's contract the way an absent part would (nothing to do, nothing found, or "not
// available"); the part's own work replaces the default when it is wired into run().

#include "app/desktop/tray_menu.h"
#include "services/text_insertion/foreground_app.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {
class Database;
}  // namespace mt::services

namespace mt::app {

struct AppHandle;

// The application that owns a window (text insertion's record).
using ForegroundApp = services::text_insertion::ForegroundApp;

// Today's usage as the database reports it.
struct UsageToday {
    std::int64_t total_words = 0;
    double time_saved_minutes = 0;
    std::int64_t active_days_streak = 0;
};

using Outcome = std::expected<void, std::string>;

inline constexpr std::string_view kNotAvailableYet = "This feature is not available yet.";

struct DesktopNeighbours {
    // Audio capture and hands-free listening.
    std::function<void(AppHandle&)> screen_lock_watch;  // thread body
    std::function<bool()> hands_free_on;  // the listener's own flag; nothing stands in for it

    // Engine management; the system-wake check; backups. Each starts its never-ending task.
    std::function<void(const std::filesystem::path& app_data_dir)> remove_retired_polish_models;
    std::function<void(AppHandle&)> idle_unload_task;  // no stand-in: the program wires it
    std::function<void(AppHandle&)> watch_system_wake;
    std::function<void(AppHandle&)> schedule_automatic_backups;
    std::function<void(AppHandle&)> remove_backup_leftovers;

    // Audio-file import and speaker labels.
    std::function<void(const std::filesystem::path& folder)> clean_diarization_temp_files;

    // Text insertion.
    std::function<void(AppHandle&, std::stop_token)> track_paste_target;  // thread body
    std::function<std::optional<ForegroundApp>()> foreground_app;
    // None while the desktop or the taskbar is in front.
    std::function<std::optional<ForegroundApp>()> foreground_app_outside_shell;
    std::function<void(const ForegroundApp&)> set_take_paste_target;
    std::function<std::optional<std::string>()> take_paste_app_name;
    std::function<std::optional<std::string>()> current_paste_target;
    std::function<bool(const ForegroundApp&)> activate_app_window;
    std::function<bool()> live_typing_record_empty;
    // The workstation is locked (never fails).
    std::function<bool()> is_screen_locked;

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

    // Platform parts: an application's icon as PNG bytes (none: no image), asked on the event
    // loop's thread.
    std::function<std::expected<std::optional<std::vector<std::uint8_t>>, std::string>(
        AppHandle&, std::string_view app_name)>
        app_icon_png;

    // Every function set to its stand-in.
    static DesktopNeighbours stand_ins();
};

}  // namespace mt::app
