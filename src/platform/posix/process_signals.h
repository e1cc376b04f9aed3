#pragma once
// Operating-system pieces of the start-up: the termination signals and a thread with a stack of
// a chosen size.

#include "platform/posix/signal_block.h"

#include <cstddef>
#include <functional>

namespace mt::platform {

// Starts a thread that waits for SIGINT or SIGTERM and calls `on_signal` for each one.
void watch_termination_signals(std::function<void()> on_signal);

// Runs `work` on a new thread whose stack holds `stack_bytes` and waits for it. False when the
// thread cannot be created (then `work` has not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace mt::platform
