/*
 * Supplies the jobs that the desktop's start-up runs, as one object behind the app's interface.
 * Each method only forwards to a function of the app, the services or the commands, so what a job
 * does is changed there and not here.
 */
#include "program/program_startup_jobs.h"

#include "app/lifecycle/backup_schedule.h"
#include "app/runtime/system_wake_watch.h"
#include "app/wiring/engine_wiring.h"
#include "app/wiring/screen_lock_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "commands/automatic_backup_job.h"
#include "services/engines/idle_unload.h"
#include "services/engines/retired_models.h"
#include "services/speaker_labels/diarization_temp_files.h"

namespace mt::program {
namespace {

class ProgramStartupJobs final : public app::StartupJobs {
  public:
    void watch_screen_lock(app::AppHandle& app) override { app::watch_screen_lock(app); }
    // The handle goes unused: the tracking takes only the stop token, through which the caller can
    // ask it to end.
    void track_paste_target(app::AppHandle&, std::stop_token stop) override {
        app::track_program_paste_target(stop);
    }
    void start_idle_unload(app::AppHandle& app) override {
        services::idle_unload_task(app::engine_host(app));
    }
    void watch_system_wake(app::AppHandle& app) override { app::watch_system_wake(app); }
    void schedule_automatic_backups(app::AppHandle& app) override {
        // The schedule receives the backup as a function, so the app's scheduling code need not
        // name the command.
        app::schedule_automatic_backups(app, commands::automatic_backup_job);
    }
    void remove_retired_polish_models(const std::filesystem::path& app_data_dir) override {
        services::remove_retired_polish_models(app_data_dir);
    }
    void remove_backup_leftovers(app::AppHandle& app) override {
        commands::remove_backup_leftovers_at_start(app);
    }
    void clean_diarization_temp_files(const std::filesystem::path& folder) override {
        services::clean_diarization_temp_files(folder);
    }
};

}  // namespace

// The class is local to this source, so this is the way to get one. The caller owns it.
std::unique_ptr<app::StartupJobs> make_program_startup_jobs() {
    return std::make_unique<ProgramStartupJobs>();
}

}  // namespace mt::program
