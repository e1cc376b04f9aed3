#pragma once

#include "app/desktop/desktop.h"
#include "services/app_config/app_config.h"

namespace mt::app {

// Makes the running program's desktop once the page host runs: its scheduler on the async
// runtime, the tray icon from the context, the window-event handler, and the running-desktop
// pointer the command bodies use. It lives for the rest of the process.
Desktop& start_desktop(AppHandle& app, const services::app_config::AppContext& context,
                       const services::takes::TakeLinks& takes,
                       std::unique_ptr<ShellPasteTargets> paste_targets,
                       std::unique_ptr<StartupJobs> startup_jobs);

}  // namespace mt::app
