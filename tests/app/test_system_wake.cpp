#include "app/runtime/system_wake_watch.h"
#include "platform/sim/fake_clock.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

TEST(SystemWake, OnlyAGapOfMoreThanAMinuteIsAWake) {
    platform::sim::FakeClock clock;
    SystemWakeDetector detector(clock);
    EXPECT_FALSE(detector.check()) << "the first check comes at once";
    const std::pair<std::chrono::nanoseconds, bool> steps[] = {
        {15s, false}, {60s, false}, {60s + 1ns, true}, {15s, false}, {10min, true}, {0s, false},
    };
    for (const auto& [gap, woke] : steps) {
        clock.advance(gap);
        EXPECT_EQ(detector.check(), woke) << gap.count();
    }
    // A wall clock set forward by more than a minute counts as a wake; set back, it does not.
    clock.set_system_now(clock.system_now() + 2min);
    EXPECT_TRUE(detector.check());
    clock.set_system_now(clock.system_now() - 1h);
    EXPECT_FALSE(detector.check());
}

TEST(SystemWake, TheWatchReportsOneWakePerSleep) {
    platform::sim::FakeClock clock;
    asio::io_context io;
    std::atomic<int> wakes{0};
    std::promise<void> first_wake;
    auto woke = first_wake.get_future();
    start_wake_watch(
        io, clock,
        [&] {
            if (++wakes == 1) first_wake.set_value();
        },
        5ms);
    // The watch's timer keeps the loop running until it is stopped.
    std::thread runner([&io] { io.run(); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes.load(), 0);
    clock.advance(61s);  // the computer "slept" between two ticks
    // A loaded machine may be slow to the next tick: the test waits for the wake itself (it
    // once gave it 150 ms), then lets further ticks pass, none of which is a second wake.
    EXPECT_EQ(woke.wait_for(30s), std::future_status::ready);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes.load(), 1);
    io.stop();
    runner.join();
}

}  // namespace
}  // namespace mt::app
