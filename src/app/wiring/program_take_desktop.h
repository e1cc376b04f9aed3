#pragma once
// The desktop a take sees in the running program: text insertion's paste targets, the overlay
// and the tray of the running desktop (nothing while there is none, as in command tests), the
// handle's events, the platform's cues, microphone and file manager.

#include "app/runtime/app_handle.h"
#include "base/task_scheduler.h"
#include "services/takes/take_desktop.h"

#include <memory>

namespace mt::app {

// `tasks` carries the cues' and the recorder's waits; `app` outlives the result.
std::unique_ptr<services::takes::TakeDesktop> program_take_desktop(
    AppHandle& app, std::shared_ptr<base::TaskScheduler> tasks);

}  // namespace mt::app
