#pragma once
// The program's task scheduler: tasks and timers on the async runtime, work on its blocking pool,
// and waits measured on the platform's steady clock.

#include "app/runtime/async_runtime.h"
#include "base/task_scheduler.h"
#include "platform/clock.h"

#include <memory>

namespace mt::app {

// Tasks and timers of `runtime`; `clock` tells the time.
std::unique_ptr<base::TaskScheduler> make_runtime_scheduler(AsyncRuntime& runtime,
                                                            const platform::Clock& clock);

}  // namespace mt::app
