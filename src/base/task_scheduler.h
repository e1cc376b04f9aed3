#pragma once
// How the desktop parts run work later or elsewhere: tasks, timers, blocking work and waits on a
// steady clock. The program runs them on its async runtime (app/runtime_scheduler.h); tests drive
// a manual scheduler on a fake clock instead.

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

namespace mt::base {

class TaskScheduler {
  public:
    using Job = std::move_only_function<void()>;
    virtual ~TaskScheduler() = default;

    virtual void spawn(Job job) = 0;
    virtual void spawn_blocking(Job job) = 0;
    // Runs `job` as a task once `delay` has passed.
    virtual void spawn_after(std::chrono::nanoseconds delay, Job job) = 0;
    // Blocks the calling thread (a command body or a blocking worker) for `delay`.
    virtual void sleep_for(std::chrono::nanoseconds delay) = 0;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Blocks the calling thread until it holds `mutex` (true) or `limit` has passed (false). On
    // the steady clock this sleeps on the lock itself: the waiter has it the moment it is free.
    virtual bool lock_within(std::timed_mutex& mutex, std::chrono::nanoseconds limit) {
        return mutex.try_lock_for(limit);
    }

  protected:
    // lock_within for a scheduler whose clock is not the steady one: tries the lock every
    // `step` of its own time, through its sleep_for.
    bool lock_in_steps(std::timed_mutex& mutex, std::chrono::nanoseconds limit, std::chrono::nanoseconds step) {
        const auto until = now() + limit;
        while (true) {
            if (mutex.try_lock()) return true;
            const auto at = now();
            if (at >= until) return false;
            sleep_for(std::min<std::chrono::nanoseconds>(step, until - at));
        }
    }
};

}  // namespace mt::base
