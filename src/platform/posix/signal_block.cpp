/*
 * Keeps the termination signals in one set, so that a caller waiting for them can name exactly the
 * signals blocked here.
 */
#include "platform/posix/signal_block.h"

#include <pthread.h>

namespace mt::platform {

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void block_termination_signals() {
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace mt::platform
