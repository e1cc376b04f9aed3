#pragma once
// The jobs the desktop's set-up starts that belong to other subsystems: the screen-lock and
// system-wake watches, paste-target tracking, the engine's idle unload, the backups and the
// removal of what earlier runs left behind. The program passes them in (program floor, since
// the backups are command bodies); the set-up's tests record them.

#include <filesystem>
#include <stop_token>

namespace mt::app {

struct AppHandle;

class StartupJobs {
  public:
    virtual ~StartupJobs() = default;

    // Thread bodies: they return only when the program ends (or `stop` is asked).
    virtual void watch_screen_lock(AppHandle& app) = 0;
    virtual void track_paste_target(AppHandle& app, std::stop_token stop) = 0;

    // Each starts its never-ending task on the program's scheduler.
    virtual void start_idle_unload(AppHandle& app) = 0;
    virtual void watch_system_wake(AppHandle& app) = 0;
    virtual void schedule_automatic_backups(AppHandle& app) = 0;

    // Removals of what earlier versions or runs left behind; blocking.
    virtual void remove_retired_polish_models(const std::filesystem::path& app_data_dir) = 0;
    virtual void remove_backup_leftovers(AppHandle& app) = 0;
    virtual void clean_diarization_temp_files(const std::filesystem::path& folder) = 0;
};

}  // namespace mt::app
