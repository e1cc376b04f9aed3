#pragma once
// The termination signals and their block, apart from the watcher of process_signals.h: the
// program's entry blocks them before it loads the rest of the program, whose libraries start
// threads of their own while they load.

#include <csignal>

namespace mt::platform {

// SIGINT and SIGTERM.
sigset_t termination_signals();

// Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts later; only
// the watcher of process_signals.h then receives them.
void block_termination_signals();

}  // namespace mt::platform
