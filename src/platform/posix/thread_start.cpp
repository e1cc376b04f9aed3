/*
 * Installs a mapped signal stack for the calling thread and later puts the former one back. Both
 * act on the current thread, so the object must be destroyed on the thread that made it.
 */
#include "platform/posix/thread_start.h"

#include <csignal>
#include <sys/mman.h>

namespace mt::platform {

ThreadSignalStack::ThreadSignalStack() noexcept {
    stack_t previous{};
    if (sigaltstack(nullptr, &previous) != 0) return;
    previous_ = {previous.ss_sp, previous.ss_size, previous.ss_flags};
    // Mapped rather than allocated: the memory must stay usable while the heap may be broken.
    memory_ = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                   -1, 0);
    if (memory_ == MAP_FAILED) {
        memory_ = nullptr;
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = kBytes;
    installed_ = sigaltstack(&stack, nullptr) == 0;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (installed_) {
        stack_t previous{};
        previous.ss_sp = previous_.base;
        previous.ss_size = previous_.size;
        // SS_DISABLE tells that there was no stack before; SS_ONSTACK is only a state the kernel
        // reports.
        previous.ss_flags = previous_.flags & SS_DISABLE;
        sigaltstack(&previous, nullptr);
    }
    // Unmapped after the switch back, since a signal could otherwise run on unmapped memory.
    if (memory_ != nullptr) munmap(memory_, kBytes);
}

}  // namespace mt::platform
