#pragma once
// How the desktop parts run work later or elsewhere: tasks and timers on the async runtime, work
// on its blocking pool, and waits measured on the platform's steady clock. Tests drive a manual
// scheduler on a fake clock instead.

#include "app/async_runtime.h"
#include "platform/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace mt::app {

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

// Tasks and timers of `runtime`; `clock` tells the time.
std::unique_ptr<TaskScheduler> make_runtime_scheduler(AsyncRuntime& runtime,
                                                      const platform::Clock& clock);

}  // namespace mt::app
