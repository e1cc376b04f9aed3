#pragma once
// The backups' two jobs of the running desktop, whose bodies are commands: the hourly automatic
// backup and the clean-up of an earlier run's leftovers at start.

#include "app/desktop/desktop_neighbours.h"

namespace mt::program {

// `neighbours` with the backup schedule and the leftovers' removal of the command floor.
app::DesktopNeighbours with_backup_jobs(app::DesktopNeighbours neighbours);

}  // namespace mt::program
