#include "app/lifecycle/run_events.h"

#include "app/desktop/main_window.h"
#include "app/hotkeys/hotkey_marker_file.h"
#include "app/lifecycle/session_marker.h"
#include "app/lifecycle/setup_flags.h"
#include "app/wiring/take_wiring.h"
#include "app/plugins/web_storage_plugin.h"
#include "base/logging.h"
#include "platform/posix/exit_removals.h"
#include "services/engines/whisper_backend_choice.h"
#include "services/takes/take_at_exit.h"

#include <system_error>

namespace mt::app {

namespace {

constexpr std::string_view kRunEventsLogTarget = "marrowtindle_lib";
constexpr std::string_view kClipboardKeeperName = "marrowtindle-clipboard-keeper";

// After a failed set-up the exit reports the failure; every other end is a clean 0.
int final_exit_code() { return setup_failed.load() ? 1 : 0; }

void remove_session_marker_unless_setup_failed() {
    if (!setup_failed.load()) remove_session_marker();
}

void keep_recording_take(AppHandle& app) {
    // The take's links need the running program's parts; without a take there is nothing to keep.
    if (!app.state || !app.runtime || !app.state->is_recording->get()) return;
    (void)services::takes::keep_take_at_exit(running_take_links(app));
}

// What the program last put on the clipboard, the content a paste gave back among it, stays there
// after it quits: a keeper beside the executable serves it until another application copies.
void keep_clipboard(AppHandle& app) {
    if (!app.platform.clipboard || !app.platform.processes) return;
    const auto executable = app.platform.processes->current_executable();
    if (!executable) return;
    if (const auto keeper =
            app.platform.clipboard->hand_to_keeper(executable->parent_path() / kClipboardKeeperName)) {
        log::info(kRunEventsLogTarget, "The clipboard keeper (process {}) serves the clipboard", *keeper);
    }
}

}  // namespace

void remove_hotkey_marker(const AppHandle& app) {
    const auto path =
        hotkey_marker_path(*app.platform.known_folders, app.platform.processes->current_id());
    if (!path) return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

void on_run_event(AppHandle& app, const RunEvent& event) {
    if (std::holds_alternative<DisplayLost>(event)) {
        // Nothing here may need the display. The window's placement was saved 600 ms after it
        // last changed.
        keep_recording_take(app);
        flush_web_storage();
        services::clear_probe_guard_on_exit();
        remove_session_marker_unless_setup_failed();
        remove_hotkey_marker(app);
        platform::remove_registered_at_exit();
        log::info(kRunEventsLogTarget, "Clean exit after the display went away");
        app.end_process(final_exit_code());
        return;
    }
    if (const auto* request = std::get_if<ExitRequested>(&event)) {
        keep_recording_take(app);
        save_main_window_state(app);
        flush_web_storage();
        services::clear_probe_guard_on_exit();
        remove_session_marker_unless_setup_failed();
        if (request->code == kRestartExitCode) {
            restart_requested.store(true);
            log::info(kRunEventsLogTarget,
                      "Restart requested: skipping the immediate exit so that the program can "
                      "start again");
            return;
        }
        remove_hotkey_marker(app);
        keep_clipboard(app);
        platform::remove_registered_at_exit();
        log::info(kRunEventsLogTarget,
                  "Clean exit: ending the process now, bypassing the destructor phase");
        app.end_process(final_exit_code());
        return;
    }

    keep_recording_take(app);
    save_main_window_state(app);
    flush_web_storage();
    remove_hotkey_marker(app);
    services::clear_probe_guard_on_exit();
    remove_session_marker_unless_setup_failed();
    keep_clipboard(app);
    platform::remove_registered_at_exit();
    if (restart_requested.exchange(false)) {
        log::info(kRunEventsLogTarget,
                  "Restart exit: returning so that the program can clean up and start again");
        return;
    }
    log::info(kRunEventsLogTarget, "Clean exit");
    app.end_process(final_exit_code());
}

}  // namespace mt::app
