#pragma once
// Text insertion in the running program: its one process-wide `Insertion`, built over the
// desktop's platform, scheduler and windows, and what the shell and its watches read of it.

#include "app/desktop/shell_paste_targets.h"
#include "services/text_insertion/insertion.h"

#include <memory>
#include <stop_token>

namespace mt::base {
class TaskScheduler;
}

namespace mt::app {

class Desktop;

// Sleeps, time and the blocking pool of `tasks`; threads of their own for the short-lived
// per-paste work.
std::unique_ptr<services::text_insertion::Pacing> make_scheduler_pacing(base::TaskScheduler& tasks);

// Built over `desktop` (its windows by label, the main window, Quick Recall, the overlay, the
// hot-key hook's counts, the database and the take's cells). `pacing` must outlive it.
std::unique_ptr<services::text_insertion::Insertion> make_desktop_insertion(
    Desktop& desktop, services::text_insertion::Pacing& pacing);

// The running desktop's text insertion, made at its first use; null before the desktop exists.
services::text_insertion::Insertion* program_insertion();

// The shell's paste-target reads over the running desktop's insertion.
std::unique_ptr<ShellPasteTargets> make_program_paste_targets();

// The "paste-target-tracker" thread body: follows the window in front until `stop`.
void track_program_paste_target(std::stop_token stop);

// The workstation is locked (never fails; false before the desktop exists).
bool program_screen_locked();

}  // namespace mt::app
