/*
 * Runs the real runtime with its own threads and the system clock, first through the scheduler and
 * then directly. Work reports back through promises, and the waits on them have a time limit, so a
 * task that is never run shows up as a failed check rather than a hung test. The second test uses
 * a lock held by the test itself to keep two tasks waiting and watches how the number of worker
 * threads answers.
 */
#include "app/runtime/runtime_scheduler.h"
#include "base/guarded.h"
#include "support/wait_limits.h"

#include <future>
#include <vector>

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
    // Read before the timer is set, so the measured span covers the whole delay. Read afterwards,
    // it could come out under 30 ms for a timer that kept its time.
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

// Tasks waiting on a lock held elsewhere leave the workers' count free for the rest: a third
// task runs while two wait, and tasks that never wait start no thread.
TEST(AsyncRuntimeWorkers, TasksWaitingOnALockLeaveTheWorkersToOtherTasks) {
    AsyncRuntime runtime(2, 1);
    for (int i = 0; i < 20; ++i) {
        std::promise<void> ran;
        runtime.spawn([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready);
    }
    EXPECT_EQ(runtime.worker_threads(), 2u);

    base::Guarded<int> held_elsewhere(0);
    std::vector<std::promise<void>> waited(2);
    {
        // The guard lives to the end of this block, so both tasks block while `other` has to run.
        // Their own promises are waited for after the block, since they cannot be fulfilled inside
        // it.
        auto held = held_elsewhere.lock();
        for (auto& done : waited) {
            runtime.spawn([&] {
                held_elsewhere.with([](int& value) { ++value; });
                done.set_value();
            });
        }
        std::promise<void> other;
        runtime.spawn([&] { other.set_value(); });
        EXPECT_EQ(other.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready)
            << "a task waited for the two tasks that wait on the lock";
    }
    for (auto& done : waited) {
        EXPECT_EQ(done.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready);
    }
    EXPECT_EQ(held_elsewhere.get(), 2);
    // The two workers plus one thread for either waiting task make four at most.
    EXPECT_LE(runtime.worker_threads(), 4u);
    runtime.stop();
}

}  // namespace
}  // namespace mt::app
