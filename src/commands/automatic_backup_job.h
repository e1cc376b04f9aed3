#pragma once
// The backups' work outside the page's commands: the hourly run, and the clean-up at start.

namespace mt::app {
struct AppHandle;
}

namespace mt::commands {

// One run of the hourly backup: writes a backup only when automatic backups are on and the
// content changed since the last one; its outcome goes to the backup state.
void automatic_backup_job(app::AppHandle& app);

// Removes the temporary files that backups and safety copies of an earlier run left when it was
// killed while writing them, from the backup folder in effect and the application data folder.
void remove_backup_leftovers_at_start(app::AppHandle& app);

}  // namespace mt::commands
