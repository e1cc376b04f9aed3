#include "app/runtime/runtime_scheduler.h"
#include "support/wait_limits.h"

#include <future>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeScheduler, RunsTasksTimersAndBlockingWork) {
    AsyncRuntime runtime(2, 1);
    auto clock = platform::make_system_clock();
    auto scheduler = make_runtime_scheduler(runtime, *clock);

    std::promise<void> task, blocking, timer;
    scheduler->spawn([&] { task.set_value(); });
    scheduler->spawn_blocking([&] { blocking.set_value(); });
    const auto started = scheduler->now();
    scheduler->spawn_after(30ms, [&] { timer.set_value(); });
    EXPECT_EQ(task.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready);
    EXPECT_EQ(blocking.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready);
    EXPECT_EQ(timer.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready);
    EXPECT_GE(scheduler->now() - started, 30ms);

    const auto before = scheduler->now();
    scheduler->sleep_for(10ms);
    EXPECT_GE(scheduler->now() - before, 10ms);

    // A timer still waiting when the runtime stops never runs.
    bool late = false;
    scheduler->spawn_after(10s, [&] { late = true; });
    runtime.stop();
    EXPECT_FALSE(late);
}

}  // namespace
}  // namespace mt::app
