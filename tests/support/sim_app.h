#pragma once
// An application handle on the simulated desktop, for tests of the shell and its commands:
// known folders under a temporary root, a fake clock, a pretend process table, and an
// end_process that records the code instead of ending the test.

#include "app/app_handle.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/processes.h"
#include "support/test_files.h"

#include <filesystem>
#include <optional>

namespace mt::testing {

struct SimApp {
    explicit SimApp(const std::filesystem::path& root);

    app::AppHandle app;
    std::optional<int> ended_with;  // the code end_process was called with

    platform::sim::FakeClock& clock();
    platform::sim::SimProcesses& processes();
};

}  // namespace mt::testing
