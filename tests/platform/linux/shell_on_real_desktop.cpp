#include "shell_on_real_desktop.h"

#include "desktop_session.h"

#include "app/desktop_wiring.h"
#include "app/dispatch.h"
#include "commands/command_table.h"
#include "platform/sim/known_folders.h"

#include <future>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl::testing {

ShellOnRealDesktop::ShellOnRealDesktop() {
    app_.platform = make_linux_platform();
    app_.platform.known_folders = std::make_unique<sim::SimKnownFolders>(root_.path());
    app_.config = services::app_config::app_config();
    app_.state = app::AppState::create();
    app_.runtime = std::make_unique<app::AsyncRuntime>(2, 2);
    app_.end_process = [](int code) { ADD_FAILURE() << "the program asked to end with " << code; };
    tasks_ = app::make_runtime_scheduler(*app_.runtime, *app_.platform.clock);
    desktop_ = std::make_unique<app::Desktop>(app_, *tasks_, app::program_neighbours());
    app::set_running_desktop(desktop_.get());
    const auto opened = desktop_->neighbours.open_database(app_, false);
    EXPECT_TRUE(opened.has_value()) << opened.error();
}

ShellOnRealDesktop::~ShellOnRealDesktop() {
    app::set_running_desktop(nullptr);
    desktop_.reset();
}

platform::web::InvokeResult ShellOnRealDesktop::invoke(std::string name, nlohmann::json args,
                                                       std::chrono::milliseconds limit) {
    auto [reply, answer] = platform::web::InvokeReply::make_waitable();
    std::string unknown = "no such command: " + name;
    if (!app::handle_invoke(app_, commands::command_table(),
                            {std::move(name), std::move(args), "main", std::move(reply)})) {
        return std::unexpected(std::move(unknown));
    }
    const bool answered = pump_until(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit);
    if (!answered) return std::unexpected(std::string("the command did not answer in time"));
    return answer.get();
}

}  // namespace mt::platform::linux_impl::testing
