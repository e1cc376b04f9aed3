/*
 * Fills the two backup slots of the neighbours with command bodies, replacing whatever the caller
 * had set there, and hands back the other slots unchanged.
 */
#include "program/backup_jobs.h"

#include "app/lifecycle/backup_schedule.h"
#include "commands/automatic_backup_job.h"

namespace mt::program {

app::DesktopNeighbours with_backup_jobs(app::DesktopNeighbours neighbours) {
    neighbours.schedule_automatic_backups = [](app::AppHandle& handle) {
        app::schedule_automatic_backups(handle, commands::automatic_backup_job);
    };
    neighbours.remove_backup_leftovers = commands::remove_backup_leftovers_at_start;
    return neighbours;
}

}  // namespace mt::program
