#pragma once

#include <functional>

namespace mt::app {
struct AppHandle;
}  // namespace mt::app

namespace mt::program {

// What a build around the program (the page tests' server) adds to its start-up.
struct RunHooks {
    // Runs once the page host serves, before any window exists and before the set-up hook.
    std::function<void(app::AppHandle&)> pages_started;
};

// The program: start-up, the event loop and the exit. Returns the process exit code.
int run(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace mt::program
