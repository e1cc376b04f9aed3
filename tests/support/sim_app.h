#pragma once
// An application handle on the simulated desktop, for tests of the shell and its commands:
// known folders under a temporary root, a fake clock, a pretend process table, and an
// end_process that records the code instead of ending the test.

#include "app/runtime/app_handle.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/processes.h"
#include "support/test_files.h"

#include <filesystem>
#include <optional>

namespace mt::testing {

struct SimApp {
    explicit SimApp(const std::filesystem::path& root);
    // The same with the simulated platform's own switches (a real clock, the notes window in
    // front); the folders stay under `root`.
    SimApp(const std::filesystem::path& root, platform::SimOptions options);
    // Waits for the engine's background threads (a base-model download, an upgrade, the live
    // typing engine's preparation), which use the application until they end, and gives the
    // process-wide engine values back their defaults for the next test of the same process.
    ~SimApp();
    SimApp(const SimApp&) = delete;
    SimApp& operator=(const SimApp&) = delete;

    app::AppHandle app;
    std::optional<int> ended_with;  // the code end_process was called with

    platform::sim::FakeClock& clock();  // only with the fake clock
    platform::sim::SimProcesses& processes();

    // Calls a command through the program's dispatch and command table, as a page does, and
    // waits for its answer. A name the table does not hold answers an error saying so.
    platform::web::InvokeResult invoke(std::string name, nlohmann::json args = nlohmann::json::object());
};

}  // namespace mt::testing
