// What an idle main window costs on the real desktop: the program started as the user starts it
// (a fresh profile, so the window opens on its welcome page with the idle orb), left alone until
// its page has settled, then the processor time of the back end and of the page's web process
// read from /proc over 30 seconds, as a share of one core. Run under scripts/desktop-session
// from a build with the tests switched on:
//   scripts/desktop-session build-bench/bench_idle_window
#include <benchmark/benchmark.h>

#include "process_tree.h"
#include "support/program_process.h"
#include "support/test_files.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using mt::bench::process_tree;
using namespace std::chrono_literals;

constexpr auto kSettle = 20s;
constexpr auto kMeasured = 30s;

// Ticks of the back end (the program's own process) and of its web processes (their name,
// "WebKitWebProcess", shows cut to 15 characters in /proc).
struct Ticks {
    long long back_end = 0;
    long long pages = 0;
    int page_processes = 0;
};

Ticks ticks_of(pid_t program) {
    Ticks ticks;
    for (const auto& [pid, facts] : process_tree(program)) {
        if (pid == program) {
            ticks.back_end = facts.ticks;
        } else if (facts.name.starts_with("WebKitWeb")) {
            ticks.pages += facts.ticks;
            ++ticks.page_processes;
        }
    }
    return ticks;
}

void BM_IdleMainWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("no display: run under scripts/desktop-session");
    const double per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (auto _ : state) {
        mt::testing::TemporaryFolder root;
        mt::testing::Program program(root.path(), {});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (ticks_of(program.pid()).page_processes == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
        }
        if (ticks_of(program.pid()).page_processes == 0) {
            program.signal_and_wait(SIGTERM);
            return state.SkipWithError("the main window's page process did not start");
        }
        std::this_thread::sleep_for(kSettle);
        const Ticks before = ticks_of(program.pid());
        std::this_thread::sleep_for(kMeasured);
        const Ticks after = ticks_of(program.pid());
        const double seconds = std::chrono::duration<double>(kMeasured).count();
        state.counters["page_cpu_percent"] = 100.0 * static_cast<double>(after.pages - before.pages) / per_second / seconds;
        state.counters["back_end_cpu_percent"] =
            100.0 * static_cast<double>(after.back_end - before.back_end) / per_second / seconds;
        program.signal_and_wait(SIGTERM);
    }
}

}  // namespace

BENCHMARK(BM_IdleMainWindow)->Iterations(1)->Unit(benchmark::kSecond);
