/*
 * Brings the program up in a fixed order: hidden main window, data folder, database, then the
 * window is shown and the wake watch started. The first step that fails ends the sequence, and
 * run_setup_hook turns its error into a log line, crash records and an exit with code 1. Without a
 * real desktop the error goes to stderr instead of a dialog.
 */
#include "app/setup_hook.h"

#include "app/call_points.h"
#include "app/logging.h"
#include "app/running_edition.h"
#include "app/setup_flags.h"
#include "app/system_wake_watch.h"
#include "platform/sim/desktop_windows.h"
#include "services/support/crash_log.h"
#include "services/support/panic_text_redaction.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace mt::app {

namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib";
constexpr std::string_view kMainWindow = "main";

std::expected<void, std::string> create_main_window(AppHandle& app) {
    const auto* config = services::app_config::find_window(app.config, kMainWindow);
    if (config == nullptr) return std::unexpected(std::string("No main window is configured"));
    std::string url;
    // With no page host, or no address for this window, the window is created with an empty
    // address.
    if (app.pages) url = app.pages->window_url(kMainWindow).value_or(std::string());
    auto spec = services::app_config::window_spec(*config, url);
    // Shown below, once the rest is ready (or never, when launched at login).
    spec.visible = false;
    if (auto created = app.platform.windows->create(spec); !created) {
        return std::unexpected("The main window could not be created: " + created.error());
    }
    // A headless run has no window to look at, so the address is printed; the flush makes it
    // appear at once even when the output is a pipe.
    if (runs_headless(app) && !url.empty()) {
        std::printf("Main window: %s\n", url.c_str());
        std::fflush(stdout);
    }
    return {};
}

// Writes the same entry twice: appended to the log folder's crash log when that folder is known,
// and in place of the file at crash_log_path, so one record does not depend on the log folder.
void record_startup_error(const AppHandle& app, const std::string& error) {
    const std::string time =
        services::crash_log_time_text(std::chrono::system_clock::now()).value_or(std::string());
    const services::CrashLogEntry entry{
        fmt::format("=== {} Marrowtindle [{}] {} start-up error ===", time, running_edition(),
                    kProgramVersion),
        "setup error: " + services::redact_panic_text(error)};
    if (const auto folder = app.log_folder()) services::append_crash_log(*folder, entry);
    const std::string temporary = services::crash_log_path();
    services::replace_crash_file(temporary.c_str(), entry.header, entry.body);
}

}  // namespace

bool runs_headless(const AppHandle& app) {
    // Decided by the type of the window backend: simulated windows mean headless.
    return dynamic_cast<const platform::sim::SimWindows*>(app.platform.windows.get()) != nullptr;
}

std::expected<void, std::string> setup_app(AppHandle& app, bool launched_at_login) {
    // Comes first, so the window already exists, still hidden, while the database opens and when
    // show_main_window is called.
    if (auto window = create_main_window(app); !window) return window;

    const auto data_folder = app.app_data_dir();
    if (!data_folder) return std::unexpected("No application data folder: " + data_folder.error());
    std::error_code error;
    // An existing folder is no error here, so later starts pass through unchanged.
    std::filesystem::create_directories(*data_folder, error);
    if (error) {
        return std::unexpected(fmt::format("The application data folder {} could not be made: {}",
                                           data_folder->string(), error.message()));
    }

    if (auto database = open_database_at_startup(app); !database) return database;
    // Reached only with the database open; a failure in an earlier step leaves the flag as it was.
    setup_finished.store(true);

    if (launched_at_login) {
        log::info(kLogTarget, "[SETUP] Launched at login: the main window stays hidden");
    } else {
        show_main_window(app);
    }
    watch_system_wake(app);
    log::info(kLogTarget, "[SETUP] Setup complete!");
    return {};
}

void run_setup_hook(AppHandle& app, bool launched_at_login) {
    const auto result = setup_app(app, launched_at_login);
    if (result) return;
    setup_failed.store(true);
    log::error(kLogTarget, "[SETUP] Setup failed: {}", result.error());
    // Recorded before the dialog opens, so the entry does not wait for the user to close it.
    record_startup_error(app, result.error());
    if (runs_headless(app)) {
        // Nobody could answer a dialog: say it where the user started the program.
        std::fprintf(stderr, "%s: %s\n", std::string(kStartupFailedTitle).c_str(),
                     result.error().c_str());
        app.request_exit(1);
        return;
    }
    // The exit is requested from the dialog's callback, and this function does not request it
    // itself on this path.
    app.platform.dialogs->message(
        {std::string(kStartupFailedTitle), result.error(), platform::DialogKind::Error, {}, {}},
        [&app] { app.request_exit(1); });
}

}  // namespace mt::app
