#include "app/desktop/tray_icon.h"

#include "app/desktop/desktop.h"
#include "app/desktop/main_window.h"
#include "app/hotkeys/recording_hotkey_press.h"
#include "app/runtime/event_loop_calls.h"
#include "app/wiring/dictionary_wiring.h"
#include "base/logging.h"
#include "services/database/dictionary_queries.h"
#include "services/database/history_queries.h"
#include "services/database/read_connections.h"
#include "services/dictionary/vocab_sets.h"
#include "services/takes/take_pause.h"
#include "services/wake_listener/wake_control.h"

namespace mt::app {
namespace {

constexpr std::string_view kTrayIconLogTarget = "marrowtindle_lib";

// Runs `body` with the open database as a reader sees it: on a read connection, so that the
// menu never waits for a long write (the edition's preload holds the writer for its whole
// transaction), else under the writer's lock. False when none is open.
template <class F>
bool with_open_database(Desktop& desktop, F&& body) {
    bool open = false;
    services::reading_database(desktop.app.state->database, desktop.app.state->database_readers)(
        [&](services::Database* database) {
            if (database == nullptr) return;
            open = true;
            body(*database);
        });
    return open;
}

// The sets with their active flags, or none when the query fails.
std::vector<TrayVocabSet> vocab_sets_in(services::Database& database) {
    std::vector<TrayVocabSet> out;
    auto sets = services::list_vocab_sets_with_counts(database);
    if (!sets) return out;
    out.reserve(sets->size());
    for (auto& set : *sets) out.push_back({std::move(set.name), set.active});
    return out;
}

std::vector<TrayVocabSet> read_vocab_sets(Desktop& desktop) {
    std::vector<TrayVocabSet> sets;
    // A closed database or a failing query drops the submenu, silently.
    with_open_database(desktop,
                       [&](services::Database& database) { sets = vocab_sets_in(database); });
    return sets;
}

std::expected<void, std::string> set_menu_on_icon(Desktop& desktop, platform::TrayIconId icon,
                                                  platform::TrayMenu menu) {
    return on_loop(*desktop.app.platform.event_loop,
                   [&] { return desktop.app.platform.tray->set_menu(icon, std::move(menu)); });
}

// The body shared by the three commands. The tray lock is held while the menu is built (so it
// is taken before the database lock), but never across the call into the event loop.
TrayOutcome rebuild_for_command(Desktop& desktop, bool recording, bool auto_paste,
                                const TrayFigures& figures) {
    std::optional<platform::TrayIconId> icon;
    std::expected<platform::TrayMenu, std::string> menu = std::unexpected(std::string());
    {
        auto tray_icon = desktop.app.state->tray_icon->lock();
        if (!*tray_icon) return {};
        icon = *tray_icon;
        menu = build_tray_menu(desktop, recording, figures, auto_paste);
    }
    if (!menu) return std::unexpected(menu.error());
    if (auto set = set_menu_on_icon(desktop, *icon, std::move(*menu)); !set) {
        return std::unexpected("Failed to set tray menu: " + set.error());
    }
    return {};
}

void toggle_pause_from_tray(Desktop& desktop) {
    const bool paused = desktop.app.state->take_paused->load();
    auto done = paused ? services::takes::resume_take(desktop.takes)
                       : services::takes::pause_take(desktop.takes, std::nullopt);
    if (!done)
        log::warn(kTrayIconLogTarget, "[Pause] tray pause or resume refused: {}", done.error());
}

void switch_vocab_set_from_tray(Desktop& desktop, const std::string& name) {
    std::optional<bool> active;
    with_open_database(desktop, [&](services::Database& database) {
        for (const auto& set : vocab_sets_in(database)) {
            if (set.name == name) {
                active = set.active;
                break;
            }
        }
    });
    // The read has ended here: the switch takes the writer and rebuilds this menu.
    if (!active) return;
    if (auto switched =
            services::dictionary::switch_vocab_set(dictionary_links(desktop.app), name, !*active);
        !switched) {
        log::warn(kTrayIconLogTarget, "Vocabulary set switch from the menu bar failed: {}",
                  switched.error());
    }
}

}  // namespace

std::expected<platform::TrayMenu, std::string> build_tray_menu(Desktop& desktop, bool recording,
                                                               const TrayFigures& figures,
                                                               bool auto_paste) {
    TrayMenuState state;
    state.recording = recording;
    state.paused = desktop.app.state->take_paused->load();
    state.hands_free_on = services::wake_listener::wake_control().hands_free_on();
    state.auto_paste = auto_paste;
    state.figures = figures;
    state.vocab_sets = read_vocab_sets(desktop);
    state.update_version = desktop.tray.available_update_version.get();
    return build_tray_menu_model(state);
}

TrayFigures tray_dashboard_stats(Desktop& desktop) {
    TrayFigures figures;
    // Today alone (a window of one local day) and the newest record.
    with_open_database(desktop, [&](services::Database& database) {
        if (auto usage = services::query_usage_totals(database, 1)) {
            figures.words_today = usage->total_words;
            figures.time_saved_minutes = usage->time_saved_minutes;
            figures.streak_days = usage->active_days_streak;
        } else {
            log::warn(kTrayIconLogTarget, "Failed to get dashboard stats for tray: {}",
                      usage.error().text());
        }
        if (auto newest = services::list_recent_transcriptions(database, 1)) {
            if (!newest->empty()) figures.last_text = std::move(newest->front().text);
        } else {
            log::warn(kTrayIconLogTarget, "Failed to get recent transcription for tray: {}",
                      newest.error().text());
        }
    });
    return figures;
}

void refresh_tray_menu(Desktop& desktop) {
    const TrayFigures figures = tray_dashboard_stats(desktop);
    const bool recording = desktop.app.state->is_recording->get();
    const bool auto_paste = desktop.tray.tray_auto_paste.load();
    auto menu = build_tray_menu(desktop, recording, figures, auto_paste);
    if (!menu) {
        log::warn(kTrayIconLogTarget, "Tray menu rebuild failed: {}", menu.error());
        return;
    }
    const auto icon = desktop.app.state->tray_icon->get();
    if (!icon) return;
    (void)set_menu_on_icon(desktop, *icon, std::move(*menu));
}

TrayOutcome update_tray_dashboard(Desktop& desktop, std::optional<bool> auto_paste_on) {
    const TrayFigures figures = tray_dashboard_stats(desktop);
    if (auto_paste_on) desktop.tray.tray_auto_paste.store(*auto_paste_on);
    const bool auto_paste = desktop.tray.tray_auto_paste.load();
    const bool recording = desktop.app.state->is_recording->get();
    return rebuild_for_command(desktop, recording, auto_paste, figures);
}

TrayOutcome set_update_available(Desktop& desktop, std::optional<std::string> version) {
    desktop.tray.available_update_version.set(std::move(version));
    return update_tray_dashboard(desktop, std::nullopt);
}

TrayOutcome update_tray_status(Desktop& desktop, bool recording) {
    // Shows the page's view of the take; AppState.is_recording is left alone.
    const TrayFigures figures = tray_dashboard_stats(desktop);
    return rebuild_for_command(desktop, recording, desktop.tray.tray_auto_paste.load(), figures);
}

void on_tray_menu_event(Desktop& desktop, const std::string& id) {
    static constexpr std::string_view kSetPrefix = kVocabSetItemPrefix;
    if (id == "show") {
        show_main_window(desktop);
    } else if (id == "quit") {
        desktop.app.request_exit(0);
    } else if (id == "toggle") {
        on_recording_hotkey(desktop);
    } else if (id == "toggle-pause") {
        desktop.tasks.spawn([&desktop] { toggle_pause_from_tray(desktop); });
    } else if (id == "update") {
        show_main_window(desktop);
        desktop.emit("tray-open-update", nullptr);
    } else if (id == "toggle-wake-word") {
        desktop.emit("tray-toggle-wake-word",
                     services::wake_listener::wake_control().hands_free_on());
    } else if (id == "toggle-auto-paste") {
        desktop.emit("tray-toggle-auto-paste", nullptr);
    } else if (id.starts_with(kSetPrefix)) {
        desktop.tasks.spawn_blocking([&desktop, name = id.substr(kSetPrefix.size())] {
            switch_vocab_set_from_tray(desktop, name);
        });
    }
}

void on_tray_icon_event(Desktop& desktop, const platform::TrayIconEvent& event) {
    if (event.kind == platform::TrayIconEventKind::Click &&
        event.button == platform::MouseButton::Left &&
        event.state == platform::MouseButtonState::Up) {
        show_main_window(desktop);
    }
}

TrayOutcome create_tray_icon(Desktop& desktop) {
    log::info(kTrayIconLogTarget, "[SETUP] Creating system tray...");
    auto menu = build_tray_menu(desktop, false, TrayFigures{}, true);
    if (!menu) return std::unexpected(menu.error());
    log::info(kTrayIconLogTarget, "[SETUP] Tray menu built, creating tray icon...");
    const auto& icon = desktop.default_window_icon;
    if (!icon || icon->width == 0 || icon->height == 0) {
        return std::unexpected(std::string("No default window icon found"));
    }
    platform::TrayIconSpec definition;
    definition.icon = *icon;
    definition.menu = std::move(*menu);
    definition.on_menu_item = [&desktop](const std::string& id) {
        on_tray_menu_event(desktop, id);
    };
    definition.on_icon_event = [&desktop](const platform::TrayIconEvent& e) {
        on_tray_icon_event(desktop, e);
    };
    auto created = on_loop(*desktop.app.platform.event_loop, [&] {
        return desktop.app.platform.tray->create_icon(std::move(definition));
    });
    if (!created) return std::unexpected(created.error());
    desktop.app.state->tray_icon->set(*created);
    return {};
}

}  // namespace mt::app
