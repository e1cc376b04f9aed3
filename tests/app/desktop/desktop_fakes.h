#pragma once
// The shell's neighbours for desktop tests: text insertion's paste-target answers set by the
// test, and the set-up's start-up jobs recorded in the order they ran.

#include "app/desktop/shell_paste_targets.h"
#include "app/desktop/startup_jobs.h"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::app {

class FakePasteTargets final : public ShellPasteTargets {
  public:
    std::optional<ForegroundApp> foreground_app() override {
        std::lock_guard lock(mutex);
        return front;
    }
    std::optional<ForegroundApp> foreground_app_outside_shell() override {
        std::lock_guard lock(mutex);
        return front_outside_shell;
    }
    void set_take_paste_target(const ForegroundApp& app) override {
        std::lock_guard lock(mutex);
        take_targets_set.push_back(app.name);
    }
    std::optional<std::string> take_paste_app_name() override {
        std::lock_guard lock(mutex);
        return take_target;
    }
    std::optional<std::string> current_paste_target() override {
        std::lock_guard lock(mutex);
        return current_target;
    }
    bool activate_app_window(const ForegroundApp& app) override {
        std::lock_guard lock(mutex);
        activated.push_back(app.name);
        return true;
    }
    bool live_typing_record_empty() override {
        std::lock_guard lock(mutex);
        return !typed_live;
    }

    // Under `mutex` while the desktop may ask from another thread.
    std::mutex mutex;
    std::optional<ForegroundApp> front;
    std::optional<ForegroundApp> front_outside_shell;
    std::optional<std::string> take_target;
    std::optional<std::string> current_target;
    bool typed_live = false;
    std::vector<std::string> take_targets_set;
    std::vector<std::string> activated;
};

// Each job only notes that it ran; the cleanings note their folder's name.
class RecordedStartupJobs final : public StartupJobs {
  public:
    // The leftovers' removal runs on a thread of its own that may end after the test, so it
    // tells through a record that it holds.
    struct Told {
        std::once_flag once;
        std::promise<void> done;
    };

    void watch_screen_lock(AppHandle&) override {}
    void track_paste_target(AppHandle&, std::stop_token) override {}
    void start_idle_unload(AppHandle&) override { record("idle_unload_task"); }
    void watch_system_wake(AppHandle&) override { record("watch_system_wake"); }
    void schedule_automatic_backups(AppHandle&) override { record("schedule_automatic_backups"); }
    void remove_retired_polish_models(const std::filesystem::path&) override {}
    void remove_backup_leftovers(AppHandle&) override {
        std::call_once(leftovers_removed->once, [told = leftovers_removed] { told->done.set_value(); });
    }
    void clean_diarization_temp_files(const std::filesystem::path& folder) override {
        record("clean " + folder.filename().string());
    }

    void record(std::string name) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(name));
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::shared_ptr<Told> leftovers_removed = std::make_shared<Told>();

  private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

}  // namespace mt::app
