#pragma once
// Text insertion in the running program: its one process-wide `Insertion`, built over the
// desktop's platform, scheduler and windows, and the shell's neighbour functions it fills.

#include "app/desktop/desktop_neighbours.h"
#include "services/text_insertion/insertion.h"

#include <memory>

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

// Fills the text-insertion neighbours of the shell.
void wire_text_insertion(DesktopNeighbours& neighbours);

}  // namespace mt::app
