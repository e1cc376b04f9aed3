#pragma once
// A scheduler whose sleeps return at once after moving a fake clock by their length, recording
// each one. A test may hook the sleeps to do what the waiting thread waits for.

#include "base/task_scheduler.h"
#include "platform/sim/fake_clock.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace mt::testing {

class InstantScheduler final : public base::TaskScheduler {
  public:
    void spawn(Job job) override { job(); }
    void spawn_blocking(Job job) override { job(); }
    void spawn_after(std::chrono::nanoseconds delay, Job job) override {
        clock.advance(delay);
        job();
    }
    void sleep_for(std::chrono::nanoseconds delay) override {
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(delay);
        }
        if (on_sleep) on_sleep(delay);
        clock.advance(delay);
    }
    std::chrono::steady_clock::time_point now() const override { return clock.steady_now(); }
    // The fake clock moves only through sleep_for: the lock is tried at each of its steps.
    bool lock_within(std::timed_mutex& mutex, std::chrono::nanoseconds limit) override {
        return lock_in_steps(mutex, limit, std::chrono::milliseconds(5));
    }

    std::vector<std::chrono::nanoseconds> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    platform::sim::FakeClock clock;
    // Runs on the sleeping thread before the clock moves.
    std::function<void(std::chrono::nanoseconds)> on_sleep;

  private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace mt::testing
