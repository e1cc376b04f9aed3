#include "app/desktop/desktop_startup.h"

#include "app/desktop/desktop_setup.h"
#include "app/runtime/runtime_scheduler.h"
#include "app/desktop/window_events.h"

namespace mt::app {

Desktop& start_desktop(AppHandle& app, const services::app_config::AppContext& context,
                       const services::takes::TakeLinks& takes,
                       std::unique_ptr<ShellPasteTargets> paste_targets,
                       std::unique_ptr<StartupJobs> startup_jobs) {
    // Never destroyed: its threads and tasks run until the process ends, and a destructor at
    // exit would wait for threads that never return.
    base::TaskScheduler* scheduler =
        make_runtime_scheduler(*app.runtime, *app.platform.clock).release();
    Desktop* desktop = std::make_unique<Desktop>(app, *scheduler, takes, std::move(paste_targets),
                                                 std::move(startup_jobs))
                           .release();
    if (context.default_window_icon.width > 0 && context.default_window_icon.height > 0) {
        desktop->default_window_icon = context.default_window_icon;
    }
    desktop->headless = runs_headless(app);
    Desktop* running = desktop;
    app.platform.windows->set_event_handler(
        [running](const platform::WindowEvent& event) { return on_window_event(*running, event); });
    set_running_desktop(running);
    return *running;
}

}  // namespace mt::app
