#include "support/sim_app.h"

#include "commands/command_table.h"
#include "program/dispatch.h"
#include "services/app_config/app_config.h"
#include "services/engines/engine_host.h"
#include "services/engines/streaming_engine.h"
#include "support/wait_limits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace mt::testing {

SimApp::~SimApp() {
    auto& values = services::program_engine_values();
    // The flags have no signal to wait on: they are looked at every millisecond.
    const auto until = std::chrono::steady_clock::now() + kEventLimit;
    while (values.backup_download_running.load() || values.upgrade_running.load() ||
           services::live_engine_loading().load()) {
        if (std::chrono::steady_clock::now() >= until) {
            std::fputs(
                "A download, upgrade or engine load of the test's was still running after "
                "the test.\n",
                stderr);
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    values.last_app_data_dir.set(std::nullopt);
    values.last_resource_dir.set(std::nullopt);
    values.selected_language.set("en");
    values.pending_upgrade_target.set(std::nullopt);
}

SimApp::SimApp(const std::filesystem::path& root) : SimApp(root, platform::SimOptions{.fake_clock = true}) {}

SimApp::SimApp(const std::filesystem::path& root, platform::SimOptions options) {
    options.folders_root = root;
    app.platform = platform::make_sim_platform(options);
    app.config = services::app_config::app_config();
    app.state = services::AppState::create();
    app.runtime = std::make_unique<app::AsyncRuntime>(2, 2);
    app.end_process = [this](int code) { ended_with = code; };
}

platform::sim::FakeClock& SimApp::clock() {
    return dynamic_cast<platform::sim::FakeClock&>(*app.platform.clock);
}

platform::sim::SimProcesses& SimApp::processes() {
    return dynamic_cast<platform::sim::SimProcesses&>(*app.platform.processes);
}

platform::web::InvokeResult SimApp::invoke(std::string name, nlohmann::json args) {
    auto [reply, answer] = platform::web::InvokeReply::make_waitable();
    std::string unknown = "no such command: " + name;
    if (!program::handle_invoke(app, commands::command_table(),
                                {std::move(name), std::move(args), "main", std::move(reply)})) {
        return std::unexpected(std::move(unknown));
    }
    return answer.get();
}

}  // namespace mt::testing
