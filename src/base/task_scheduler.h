#pragma once
// How the desktop parts run work later or elsewhere: tasks, timers, blocking work and waits on a
// steady clock. The program runs them on its async runtime (app/runtime_scheduler.h); tests drive
// a manual scheduler on a fake clock instead.

#include <chrono>
#include <functional>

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
};

}  // namespace mt::base
