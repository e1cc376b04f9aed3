#pragma once
// The program's shell inside the test's process on the real desktop: an application handle on
// the Linux platform (its folders under a temporary root), the running desktop with its
// database open, and the pages' commands called through the
// dispatch while the test's thread serves GTK, as the program's main thread would.

#include "app/runtime/app_handle.h"
#include "app/desktop/desktop.h"
#include "base/task_scheduler.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace mt::platform::linux_impl::testing {

class ShellOnRealDesktop {
  public:
    struct Options {
        // A sim::FakeClock for the program's timers (app().platform.clock), moved by the test.
        bool fake_clock = false;
        // The page host with the program's pages, and the windows the program makes before
        // its set-up (the overlay and Quick Recall), created hidden as at start-up.
        bool windows = false;
    };
    // Needs start_desktop_once on this thread first.
    ShellOnRealDesktop() : ShellOnRealDesktop(Options{}) {}
    explicit ShellOnRealDesktop(Options options);
    ~ShellOnRealDesktop();
    ShellOnRealDesktop(const ShellOnRealDesktop&) = delete;
    ShellOnRealDesktop& operator=(const ShellOnRealDesktop&) = delete;

    app::AppHandle& app() { return app_; }
    app::Desktop& desktop() { return *desktop_; }

    // Calls a command as a page does and serves GTK until it answers (an error when it does
    // not within `limit`, or when the table has no such command).
    platform::web::InvokeResult invoke(std::string name,
                                       nlohmann::json args = nlohmann::json::object(),
                                       std::chrono::milliseconds limit = mt::testing::kEventLimit);

    // Runs `job` on a thread of its own and serves GTK until it is done (calls that wait for
    // the event loop must not come from the thread that serves it); a job still running after
    // `limit` ends the test program.
    void on_other_thread(const std::function<void()>& job,
                         std::chrono::milliseconds limit = mt::testing::kEventLimit);

  private:
    void open_windows();

    mt::testing::TemporaryFolder root_;
    services::app_config::AppContext context_;
    app::AppHandle app_;
    std::unique_ptr<base::TaskScheduler> tasks_;
    std::unique_ptr<app::Desktop> desktop_;
};

}  // namespace mt::platform::linux_impl::testing
