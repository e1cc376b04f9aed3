#pragma once
// One run of the hourly backup: writes a backup only when automatic backups are on and the
// content changed since the last one; its outcome goes to the backup state.

namespace mt::app {
struct AppHandle;
}

namespace mt::commands {

void automatic_backup_job(app::AppHandle& app);

}  // namespace mt::commands
