#pragma once
// A scheduler that runs nothing on its own: tasks and timers wait until the test advances the
// fake clock, then run on the test's thread in time order.

#include "base/task_scheduler.h"
#include "platform/sim/fake_clock.h"
#include "support/wait_limits.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace mt::app {

class ManualScheduler final : public base::TaskScheduler {
  public:
    explicit ManualScheduler(platform::sim::FakeClock& clock) : clock_(clock) {}

    void spawn(Job job) override { add(std::chrono::nanoseconds(0), std::move(job)); }
    void spawn_blocking(Job job) override { add(std::chrono::nanoseconds(0), std::move(job)); }
    void spawn_after(std::chrono::nanoseconds delay, Job job) override {
        add(delay, std::move(job));
    }
    // Blocks until the test has moved the clock past the wake time.
    void sleep_for(std::chrono::nanoseconds delay) override {
        std::unique_lock lock(mutex_);
        const auto wake = clock_.steady_now() + delay;
        const auto entry = wakes_.insert(wake);
        ++sleepers_;
        sleeping_.notify_all();
        moved_.wait(lock, [&] { return clock_.steady_now() >= wake; });
        wakes_.erase(entry);
        --sleepers_;
        sleeping_.notify_all();
    }
    std::chrono::steady_clock::time_point now() const override { return clock_.steady_now(); }
    // The fake clock moves only through sleep_for: the lock is tried at each of its steps.
    bool lock_within(std::timed_mutex& mutex, std::chrono::nanoseconds limit) override {
        return lock_in_steps(mutex, limit, std::chrono::milliseconds(5));
    }

    // Runs what is due now, including what those jobs start for now.
    void run_ready() { advance(std::chrono::nanoseconds(0)); }

    // Moves the clock forward, stopping at every timer on the way to run it.
    void advance(std::chrono::nanoseconds by) {
        const auto target = clock_.steady_now() + by;
        while (true) {
            Job job;
            {
                std::lock_guard lock(mutex_);
                auto first = jobs_.begin();
                if (first == jobs_.end() || first->first.first > target) break;
                if (first->first.first > clock_.steady_now()) {
                    clock_.advance(first->first.first - clock_.steady_now());
                    moved_.notify_all();
                }
                job = std::move(first->second);
                jobs_.erase(first);
            }
            job();
        }
        std::lock_guard lock(mutex_);
        if (target > clock_.steady_now()) clock_.advance(target - clock_.steady_now());
        moved_.notify_all();
    }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

    // Waits (real time, at most `limit`) until at least `count` jobs are queued: a thread that
    // arms a time-out after handing work to another thread may do so after that work is seen.
    bool wait_for_pending(std::size_t count,
                          std::chrono::milliseconds limit = mt::testing::kEventLimit) {
        std::unique_lock lock(mutex_);
        return queued_.wait_for(lock, limit, [&] { return jobs_.size() >= count; });
    }

    // Waits (real time, at most `limit`) until `count` threads are inside sleep_for.
    bool wait_for_sleepers(int count, std::chrono::milliseconds limit = mt::testing::kEventLimit) {
        std::unique_lock lock(mutex_);
        return sleeping_.wait_for(lock, limit, [&] { return sleepers_ >= count; });
    }

    // Moves the clock to the earliest wake time of a sleeping thread (nothing when none sleeps).
    void advance_to_next_wake() {
        std::chrono::nanoseconds by{0};
        {
            std::lock_guard lock(mutex_);
            if (wakes_.empty()) return;
            by = *wakes_.begin() - clock_.steady_now();
        }
        advance(by);
    }

    // Waits (real time, at most `limit`) until `done` holds, or until at least `count()` threads
    // sleep and none of them is due (every thread the last move woke has gone back to sleep or
    // counts no more). Both are looked at every millisecond, since nothing here signals them.
    bool wait_until_settled(const std::function<int()>& count, const std::function<bool()>& done,
                            std::chrono::milliseconds limit = mt::testing::kEventLimit) {
        std::unique_lock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + limit;
        auto settled = [&] {
            return sleepers_ >= count() && !wakes_.empty() &&
                   *wakes_.begin() > clock_.steady_now();
        };
        while (!done() && !settled()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            sleeping_.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }
    bool wait_until_settled(int count, const std::function<bool()>& done,
                            std::chrono::milliseconds limit = mt::testing::kEventLimit) {
        return wait_until_settled([count] { return count; }, done, limit);
    }

  private:
    void add(std::chrono::nanoseconds delay, Job job) {
        std::lock_guard lock(mutex_);
        jobs_.emplace(std::make_pair(clock_.steady_now() + delay, next_++), std::move(job));
        queued_.notify_all();
    }

    platform::sim::FakeClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    std::condition_variable sleeping_;
    std::condition_variable queued_;
    int sleepers_ = 0;
    std::multiset<std::chrono::steady_clock::time_point> wakes_;
    std::uint64_t next_ = 0;
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, Job> jobs_;
};

}  // namespace mt::app
