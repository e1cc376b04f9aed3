#pragma once
// The desktop shell: the windows, tray and keyboard side of the running program. One record
// holds the application handle, the scheduler its tasks run on, the take's links its hot key,
// tray and screen-lock watch start and stop takes through, and its own process-wide records.

#include "app/runtime/app_handle.h"
#include "app/hotkeys/hotkey_hook.h"
#include "app/desktop/overlay.h"
#include "app/desktop/quick_recall.h"
#include "app/desktop/shell_paste_targets.h"
#include "app/desktop/shell_records.h"
#include "app/desktop/startup_jobs.h"
#include "app/desktop/tray_icon.h"
#include "app/desktop/window_state/tracker.h"
#include "base/task_scheduler.h"
#include "platform/tray.h"
#include "services/shortcuts/global_expander.h"
#include "services/takes/take_links.h"
#include "services/text_insertion/insertion.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::app {

class Desktop {
  public:
    // `takes` outlive the desktop (the program's live as long as its runtime).
    Desktop(AppHandle& app, base::TaskScheduler& tasks, const services::takes::TakeLinks& takes,
            std::unique_ptr<ShellPasteTargets> paste_targets,
            std::unique_ptr<StartupJobs> startup_jobs);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    AppHandle& app;
    base::TaskScheduler& tasks;
    const services::takes::TakeLinks& takes;
    const std::unique_ptr<ShellPasteTargets> paste_targets;
    const std::unique_ptr<StartupJobs> startup_jobs;
    // Events to every window and to the windows of one label; the page host by default.
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    std::function<void(std::string_view label, std::string_view event,
                       const nlohmann::json& payload)>
        emit_to;
    // No windows of the platform's own: the pages open in a browser, and nobody could answer a
    // dialog.
    bool headless = false;
    // The tray's image; none when the build has no default window icon.
    std::optional<platform::IconImage> default_window_icon;

    window_state::PlacementTracker placement;
    OverlayRecords overlay;
    RecallActivity recall;
    TrayRecords tray;
    ShellRecords shell;
    HotkeyHook hook;
    // Text insertion over this desktop, made at its first use (text_insertion_wiring.h); a test
    // may put its own in place first.
    std::mutex insertion_mutex;
    std::unique_ptr<services::text_insertion::Pacing> insertion_pacing;
    std::unique_ptr<services::text_insertion::Insertion> insertion;
    // The system-wide text expander over that insertion (expander_wiring.h), under the same lock.
    std::unique_ptr<services::shortcuts::GlobalExpander> expander;

    // Starts a thread the desktop owns for the rest of the process (stopped and joined only when
    // the record goes, which a running program never sees). Throws std::system_error when the
    // thread cannot be started.
    void start_thread(std::string_view name, std::function<void(std::stop_token)> body);

  private:
    std::mutex threads_mutex_;
    std::vector<std::jthread> threads_;
};

// The desktop of the running program, for command bodies; null before run() made it.
Desktop* running_desktop();
// The running desktop when it is `app`'s (command tests run an application without one).
Desktop* running_desktop_of(const AppHandle& app);
void set_running_desktop(Desktop* desktop);

}  // namespace mt::app
