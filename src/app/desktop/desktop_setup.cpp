#include "app/desktop/desktop_setup.h"

#include "app/lifecycle/command_line.h"
#include "app/desktop/desktop.h"
#include "app/runtime/event_loop_calls.h"
#include "app/hotkeys/desktop_actions.h"
#include "app/hotkeys/hotkey_markers.h"
#include "app/hotkeys/recording_hotkey_press.h"
#include "app/lifecycle/panic_report.h"
#include "app/desktop/permission_decision.h"
#include "app/desktop/quick_recall.h"
#include "services/session/running_edition.h"
#include "app/lifecycle/setup_flags.h"
#include "app/hotkeys/shortcut_parser.h"
#include "app/desktop/tray_icon.h"
#include "app/wiring/database_wiring.h"
#include "platform/clock.h"
#include "app/desktop/window_state/restore.h"
#include "base/logging.h"
#include "platform/posix/private_files.h"
#include "platform/posix/secret_files.h"
#include "platform/processes.h"
#include "platform/sim/desktop_windows.h"
#include "services/support/crash_log.h"
#include "services/support/panic_text_redaction.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace mt::app {
namespace {

constexpr std::string_view kDesktopSetupLogTarget = "marrowtindle_lib";
constexpr std::string_view kScreenLockTarget = "marrowtindle_lib::services::screen_lock";
constexpr std::string_view kPermissionsTarget = "marrowtindle_lib::platform::webview_permissions";
constexpr std::string_view kDiarizationTarget =
    "marrowtindle_lib::services::pyannote_diarization_engine";

// Threads whose loss would leave the program without its marker or its clean-up.
void start_essential_thread(Desktop& desktop, std::function<void(std::stop_token)> body) {
    try {
        desktop.start_thread("", std::move(body));
    } catch (const std::system_error&) {
        fatal_error("failed to spawn thread");
    }
}

std::string page_authority(const Desktop& desktop) {
    if (!desktop.app.pages) return {};
    std::string origin = desktop.app.pages->origin();
    constexpr std::string_view kScheme = "http://";
    if (origin.starts_with(kScheme)) origin.erase(0, kScheme.size());
    return origin;
}

void attach_permission_handlers(Desktop& desktop) {
    const std::string authority = page_authority(desktop);
    for (const std::string& label : desktop.app.platform.windows->labels()) {
        auto attached = desktop.app.platform.windows->set_permission_handler(
            label, [authority](platform::WebPermission kind, std::string_view uri) {
                return should_grant_permission(kind, uri, authority);
            });
        if (!attached) {
            log::warn(kPermissionsTarget, "[WEBVIEW2] with_webview failed for '{}': {}", label,
                      attached.error());
        }
    }
}

// What runs that were killed left behind: their hot-key markers and the temporary files of
// their unfinished writes. A marker or file of a process that still runs (a copy of another
// edition, say) stays.
void remove_killed_runs_leftovers(AppHandle& app) {
    const platform::Processes& processes = *app.platform.processes;
    const auto running = [&processes](std::uint32_t pid) { return processes.is_running(pid); };
    std::size_t removed = 0;
    if (auto local = app.platform.known_folders->local_app_data()) {
        removed += remove_ended_copies_markers(hotkey_marker_dir_in(*local), processes.current_id(),
                                               running);
    }
    if (auto dir = app.app_data_dir())
        removed += platform::remove_abandoned_temporaries(*dir, running);
    if (removed > 0)
        log::info(kDesktopSetupLogTarget,
                  "[SETUP] Removed {} file(s) left by runs that were killed", removed);
}

HeartbeatSource heartbeat_source(Desktop& desktop, std::string product) {
    auto& app = desktop.app;
    return HeartbeatSource{[&app]() -> std::optional<std::filesystem::path> {
                               auto local = app.platform.known_folders->local_app_data();
                               if (!local) return std::nullopt;
                               return hotkey_marker_dir_in(*local);
                           },
                           [&app] { return app.state->recording_shortcut->get(); },
                           [&app] { return platform::unix_seconds(*app.platform.clock); },
                           app.platform.processes->current_id(), std::move(product)};
}

void install_recording_hotkey(Desktop& desktop) {
    log::info(kDesktopSetupLogTarget,
              "[SETUP] Installing the keyboard hook for Ctrl+Shift+Space ({})...",
              desktop.hook.source_name());
    if (auto installed = desktop.hook.install([&desktop] { on_recording_hotkey(desktop); });
        !installed) {
        log::error(kDesktopSetupLogTarget, "[SETUP] Recording hotkey hook failed: {}",
                   installed.error());
    }
    if (desktop.app.platform.global_shortcuts->road() != platform::ShortcutRoad::OwnKeys) {
        // The desktop keeps keys to itself: its shortcuts portal or its own key bindings.
        if (auto bound = bind_recording_action(desktop, desktop.app.state->recording_shortcut->get());
            !bound) {
            log::warn(kDesktopSetupLogTarget,
                      "[SETUP] The desktop did not take the recording shortcut: {}", bound.error());
        }
    }
    // Replaces the hook every minute, which also recovers from a failed first install.
    try {
        desktop.start_thread("recording-hotkey-refresh",
                             [&desktop](std::stop_token stop) { desktop.hook.run_refresh(stop); });
    } catch (const std::system_error& e) {
        log::warn(kHookLogTarget, "[HotkeyHook] Refresh timer not started: {}", e.what());
    }
}

void register_recall_shortcut(Desktop& desktop) {
    if (!desktop.app.platform.windows->exists("recall")) {
        log::warn(kDesktopSetupLogTarget,
                  "[SETUP] No recall window in this build; Quick Recall shortcut not registered");
        return;
    }
    log::info(kDesktopSetupLogTarget, "[SETUP] Registering recall shortcut...");
    auto parsed = parse_shortcut(kRecallShortcut);
    if (!parsed) fatal_error("Failed to parse recall shortcut");
    const platform::Shortcut shortcut = to_platform_shortcut(*parsed);
    auto& shortcuts = *desktop.app.platform.global_shortcuts;
    (void)shortcuts.unregister_shortcut(shortcut);
    auto registered = shortcuts.register_action(
        kQuickRecallAction, shortcut,
        [&desktop](platform::ShortcutState state) { show_quick_recall(desktop, state); });
    if (registered && shortcuts.road() == platform::ShortcutRoad::DesktopBinding) {
        log::info(kDesktopSetupLogTarget,
                  "[SETUP] Quick Recall runs from a key bound to \"{}\" in the desktop's settings",
                  action_switch(kQuickRecallAction));
    } else if (registered) {
        log::info(kDesktopSetupLogTarget, "[SETUP] Quick Recall shortcut registered");
    } else {
        log::warn(kDesktopSetupLogTarget,
                  "[SETUP] Could not register the Quick Recall shortcut: {}", registered.error());
    }
}

std::expected<void, std::string> open_database_step(Desktop& desktop) {
    auto& app = desktop.app;
    log::info(kDesktopSetupLogTarget, "[SETUP] Initializing database...");
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected("Could not find the app data folder: " + dir.error());
    log::info(kDesktopSetupLogTarget, "[SETUP] App data dir: {}", dir->string());

    const auto private_audio = *dir / kPrivateTempAudioFolder;
    std::error_code ec;
    std::filesystem::create_directories(private_audio, ec);
    // The recordings the diarization worker reads are the user's alone.
    std::expected<std::optional<mode_t>, std::string> private_mode = std::nullopt;
    if (!ec) private_mode = platform::narrow_folder_to_owner(private_audio);
    if (ec || !private_mode) {
        log::warn(kDiarizationTarget, "Could not prepare private temp audio directory: {}",
                  ec ? ec.message() : private_mode.error());
    } else {
        desktop.shell.set_private_temp_audio_dir(private_audio);
        desktop.startup_jobs->clean_diarization_temp_files(private_audio);
    }
    desktop.startup_jobs->clean_diarization_temp_files(app.platform.known_folders->temp());

    auto opened = open_database_into_state(app, false);
    // Set whatever the outcome: a page waiting in ensure_backend_ready goes on either way.
    setup_finished.store(true);
    if (!opened) return std::unexpected(opened.error());
    log::info(kDesktopSetupLogTarget, "[SETUP] Database initialized");
    return {};
}

void first_visibility(Desktop& desktop) {
    auto& windows = *desktop.app.platform.windows;
    if (!windows.exists("main")) return;
    if (has_autostart_argument(desktop.app.arguments)) {
        log::info(kDesktopSetupLogTarget,
                  "[SETUP] Launched at login: starting in the tray, main window hidden");
        (void)windows.hide("main");
    } else if (const auto action = requested_action(desktop.app.arguments)) {
        // The user's application stays in front: it is where the action's text goes.
        log::info(kDesktopSetupLogTarget, "[SETUP] Started for \"{}\": main window hidden",
                  action->id);
        (void)windows.hide("main");
    } else {
        log::info(kDesktopSetupLogTarget, "[SETUP] Showing main window...");
        (void)windows.show("main");
        (void)windows.focus("main");
    }
}

void refresh_launch_at_login(Desktop& desktop) {
    auto& autostart = *desktop.app.platform.autostart;
    auto enabled = autostart.is_enabled();
    if (!enabled || !*enabled) return;  // an entry that is off stays off
    if (auto rewritten = autostart.enable(); !rewritten) {
        log::warn(kDesktopSetupLogTarget, "[SETUP] Could not refresh the launch at login item: {}",
                  rewritten.error());
    }
}

void hide_auxiliary_windows(Desktop& desktop) {
    auto& windows = *desktop.app.platform.windows;
    if (windows.exists("overlay")) {
        (void)windows.hide("overlay");
        (void)windows.set_shadow("overlay", false);
    }
    if (windows.exists("recall")) (void)windows.hide("recall");
}

void write_startup_crash_entries(Desktop& desktop, const std::string& error) {
    const auto time = services::crash_log_time_text(desktop.app.platform.clock->system_now());
    services::CrashLogEntry entry{
        fmt::format("=== {} Marrowtindle [{}] {} start-up error ===", time.value_or("unknown time"),
                    services::running_edition(), services::kProgramVersion),
        "setup error: " + services::redact_panic_text(error) + "\n"};
    if (auto folder = desktop.app.log_folder()) services::append_crash_log(*folder, entry);
    services::replace_crash_file(services::crash_log_path().c_str(), entry.header, entry.body);
}

// Headless, the user opens the main page in a browser: its address goes to standard output
// only, never to the log or to standard error (which often ends in the journal), since each
// window's address carries that window's token.
void print_main_page_address(Desktop& desktop) {
    if (!desktop.headless) return;
    const std::string line = main_page_address_line(desktop.app);
    if (line.empty()) return;
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::string main_page_address_line(const AppHandle& app) {
    if (!app.pages) return {};
    const auto url = app.pages->window_url("main");
    return url ? "Main window: " + *url + "\n" : std::string();
}

bool runs_headless(const AppHandle& app) {
    return dynamic_cast<const platform::sim::SimWindows*>(app.platform.windows.get()) != nullptr;
}

std::expected<void, std::string> setup_app(Desktop& desktop) {
    auto& app = desktop.app;
    log::info(kDesktopSetupLogTarget, "[SETUP] Starting setup hook...");

    if (auto main = window_state::open_main_window_at_saved_place(desktop); !main) return main;

    try {
        desktop.start_thread("screen-lock-watch", [&desktop](std::stop_token) {
            desktop.startup_jobs->watch_screen_lock(desktop.app);
        });
    } catch (const std::system_error& e) {
        log::warn(kScreenLockTarget, "[Lock] screen lock monitor did not start: {}", e.what());
    }

    attach_permission_handlers(desktop);

    if (auto dir = app.app_data_dir()) {
        start_essential_thread(desktop, [&desktop, dir = *dir](std::stop_token) {
            desktop.startup_jobs->remove_retired_polish_models(dir);
        });
    }

    const std::string product = app.config.product_name.empty()
                                    ? std::string(services::kDefaultProductName)
                                    : app.config.product_name;
    remove_killed_runs_leftovers(app);
    start_essential_thread(desktop,
                           [source = heartbeat_source(desktop, product)](std::stop_token stop) {
                               run_hotkey_marker_heartbeat(source, stop);
                           });

    if (auto tray = create_tray_icon(desktop); !tray) return std::unexpected(tray.error());

    install_recording_hotkey(desktop);
    register_recall_shortcut(desktop);

    try {
        desktop.start_thread("paste-target-tracker", [&desktop](std::stop_token stop) {
            desktop.startup_jobs->track_paste_target(desktop.app, stop);
        });
    } catch (const std::system_error&) {
        // The paste target then comes from the window in front at each take.
    }

    if (auto database = open_database_step(desktop); !database) return database;

    first_visibility(desktop);
    refresh_launch_at_login(desktop);
    hide_auxiliary_windows(desktop);

    desktop.startup_jobs->start_idle_unload(app);
    desktop.startup_jobs->watch_system_wake(app);
    desktop.startup_jobs->schedule_automatic_backups(app);
    // The backup folder may be a slow network drive: the start does not wait for it.
    start_essential_thread(desktop, [&desktop](std::stop_token) {
        desktop.startup_jobs->remove_backup_leftovers(desktop.app);
    });

    log::info(kDesktopSetupLogTarget, "[SETUP] Setup complete!");
    // Only now: a start that fails (a damaged database, say) shows no address to open.
    print_main_page_address(desktop);
    // A key binding's action with no copy running started this one: the key was pressed to act.
    if (const auto action = requested_action(desktop.app.arguments)) {
        log::info(kDesktopSetupLogTarget, "[SETUP] Running \"{}\", which this start was asked for",
                  action->id);
        desktop.app.platform.event_loop->post(
            [&desktop, id = action->id] { run_desktop_action(desktop, id); });
    }
    return {};
}

void run_setup_hook(Desktop& desktop) {
    auto done = setup_app(desktop);
    setup_finished.store(true);
    if (done) {
        log::info(kDesktopSetupLogTarget, "[SETUP] Returning Ok from setup");
        return;
    }
    const std::string& error = done.error();
    log::error(kDesktopSetupLogTarget, "[SETUP] FATAL ERROR: {}", error);
    setup_failed.store(true);
    write_startup_crash_entries(desktop, error);
    (void)desktop.app.platform.global_shortcuts->unregister_all();
    if (desktop.headless) {
        std::fprintf(stderr, "%s: %s\n", std::string(kStartupErrorTitle).c_str(), error.c_str());
        desktop.app.request_exit(1);
        return;
    }
    platform::MessageDialog dialog;
    dialog.title = std::string(kStartupErrorTitle);
    dialog.message = fmt::format(fmt::runtime(kStartupErrorMessage), error);
    dialog.kind = platform::DialogKind::Error;
    desktop.app.platform.dialogs->message(std::move(dialog),
                                          [&desktop] { desktop.app.request_exit(1); });
}

}  // namespace mt::app
