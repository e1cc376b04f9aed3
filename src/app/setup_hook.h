#pragma once
// The set-up hook, run on the first turn of the event loop: the main window, the application
// data folder, the database, showing the window, and the periodic tasks.

#include "app/app_handle.h"

#include <expected>
#include <string>

namespace mt::app {

inline constexpr std::string_view kStartupFailedTitle = "Marrowtindle could not start";

// The steps; the first failure stops them and is returned.
std::expected<void, std::string> setup_app(AppHandle& app, bool launched_at_login);

// Runs the steps; a failure is recorded in the crash logs, shown in a dialog, and ends the
// program (keeping the session marker, so the next start reports this run).
void run_setup_hook(AppHandle& app, bool launched_at_login);

// True when the platform shows no windows of its own: the pages are then opened in a browser.
bool runs_headless(const AppHandle& app);

}  // namespace mt::app
