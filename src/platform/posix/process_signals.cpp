/*
 * Runs callbacks on threads made for them: a detached one that waits for termination signals
 * without end, and a joined one with a chosen stack size.
 */
#include "platform/posix/process_signals.h"

#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace mt::platform {

namespace {

// `work` points at the caller's own function object, which outlives this thread because
// run_on_thread_with_stack joins it.
void* run_work(void* work) {
    platform::ThreadSignalStack signal_stack;
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

void watch_termination_signals(std::function<void()> on_signal) {
    platform::start_thread([on_signal = std::move(on_signal)] {
        platform::set_current_thread_name("termination-signals");
        // These signals must already be blocked in every thread; otherwise one may be delivered
        // the ordinary way instead of reaching sigwait.
        const sigset_t signals = termination_signals();
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) == 0) on_signal();
        }
    }).detach();
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    // A size the system refuses, such as one below its minimum, stops here and no thread is made.
    const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, run_work,
                                        const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (created) pthread_join(thread, nullptr);
    return created;
}

}  // namespace mt::platform
