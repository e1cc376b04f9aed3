#pragma once
// Operating-system pieces of the start-up: the termination signals and a thread with a stack of
// a chosen size.

#include <cstddef>
#include <functional>

namespace mt::platform {

// Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts later; only
// the watcher below then receives them.
void block_termination_signals();

// Starts a thread that waits for SIGINT or SIGTERM and calls `on_signal` for each one.
void watch_termination_signals(std::function<void()> on_signal);

// Runs `work` on a new thread whose stack holds `stack_bytes` and waits for it. False when the
// thread cannot be created (then `work` has not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace mt::platform
