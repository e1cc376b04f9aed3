/*
 * Builds the application handle, its scheduler and the running desktop in the test's process, and
 * optionally the page host and windows. Calls from a test go through invoke() or
 * on_other_thread(), which both pump the event loop on the calling thread until a future is ready.
 * The constructor's order follows what each part takes from the one before, and teardown withdraws
 * the desktop before it is destroyed and stops the pages last.
 */
#include "shell_on_real_desktop.h"

#include "app/wiring/database_wiring.h"
#include "app/wiring/take_wiring.h"
#include "program/dispatch.h"
#include "app/runtime/runtime_scheduler.h"
#include "commands/command_table.h"
#include "desktop_session.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/known_folders.h"
#include "program/program_startup_jobs.h"
#include "app/wiring/text_insertion_wiring.h"

#include <cstdio>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl::testing {

ShellOnRealDesktop::ShellOnRealDesktop(Options options) {
    app_.platform = make_linux_platform();
    // The folders and the clock are replaced before anything uses them: the scheduler below takes
    // a reference to the clock, so a later swap would leave it with a destroyed one.
    app_.platform.known_folders = std::make_unique<sim::SimKnownFolders>(root_.path());
    if (options.fake_clock) app_.platform.clock = std::make_unique<sim::FakeClock>();
    app_.config = services::app_config::app_config();
    app_.state = services::AppState::create();
    app_.runtime = std::make_unique<app::AsyncRuntime>(2, 2);
    // A request to end the process becomes a test failure, so the remaining tests still run.
    app_.end_process = [](int code) { ADD_FAILURE() << "the program asked to end with " << code; };
    tasks_ = app::make_runtime_scheduler(*app_.runtime, *app_.platform.clock);
    desktop_ = std::make_unique<app::Desktop>(app_, *tasks_, app::running_take_links(app_),
                                               app::make_program_paste_targets(),
                                               program::make_program_startup_jobs());
    app::set_running_desktop(desktop_.get());
    const auto opened = app::open_database_into_state(app_, false);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    if (options.windows) open_windows();
}

// Separate from the constructor because the ASSERT macros return from the function, which a
// constructor does not allow. A failure here ends only the window set-up.
void ShellOnRealDesktop::open_windows() {
    auto made = services::app_config::generate_app_context();
    ASSERT_TRUE(made) << made.error();
    context_ = std::move(*made);
    platform::web::PageHostConfig config;
    // Points into the member, not the local result, since the host keeps using the assets.
    // context_ is declared before app_, so it outlives the host.
    config.assets = &context_.assets;
    config.content_security_policy = app_.config.content_security_policy;
    config.capabilities = context_.capabilities;
    // Every configured window gets its page address, also those not created at start: a page
    // "index.html" becomes "/index.html".
    for (const auto& w : app_.config.windows) config.windows.push_back({w.label, "/" + w.page});
    auto host = platform::web::PageHost::start(std::move(config));
    ASSERT_TRUE(host) << host.error();
    app_.pages = std::move(*host);
    // The handler and the pages are in place before the first window is created, as a window is
    // given a URL from the host.
    app_.pages->set_invoke_handler(program::make_invoke_handler(app_));
    app_.platform.windows->attach_pages(app_.pages.get());
    for (const auto& window : app_.config.windows) {
        if (!window.create_at_start) continue;
        const auto created = app_.platform.windows->create(services::app_config::window_description(
            window, app_.pages->window_url(window.label).value()));
        EXPECT_TRUE(created) << window.label << ": " << created.error();
    }
}

void ShellOnRealDesktop::on_other_thread(const std::function<void()>& job,
                                         std::chrono::milliseconds limit) {
    // With launch::async the job starts at once; a deferred one would never report ready and the
    // pump would run to its limit. Such a future also blocks in its destructor, so returning after
    // a timeout would hang.
    auto done = std::async(std::launch::async, job);
    const bool finished = pump_until(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit);
    if (!finished) {
        // The job still refers to the test's records, and nothing would end its wait.
        std::fprintf(stderr, "A call on the program's desktop did not end in time.\n");
        std::abort();
    }
}

ShellOnRealDesktop::~ShellOnRealDesktop() {
    // Withdrawn first, so that nothing can look up a desktop that is being destroyed. The pages
    // exist only when windows were asked for.
    app::set_running_desktop(nullptr);
    desktop_.reset();
    if (app_.pages) app_.pages->stop();
}

platform::web::InvokeResult ShellOnRealDesktop::invoke(std::string name, nlohmann::json args,
                                                       std::chrono::milliseconds limit) {
    auto [reply, answer] = platform::web::InvokeReply::make_waitable();
    // Composed now because the name is moved into the request below.
    std::string unknown = "no such command: " + name;
    if (!program::handle_invoke(app_, commands::command_table(),
                                {std::move(name), std::move(args), "main", std::move(reply)})) {
        return std::unexpected(std::move(unknown));
    }
    // The zero wait only polls the future, so the thread stays free to serve events the command
    // may depend on.
    const bool answered = pump_until(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        limit);
    if (!answered) return std::unexpected(std::string("the command did not answer in time"));
    return answer.get();
}

}  // namespace mt::platform::linux_impl::testing
