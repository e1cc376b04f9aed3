#pragma once
// Every thread the program starts goes through here, so that each has a stack of its own for
// signal handlers: a thread that overflows its stack has none left for the fatal-signal handler,
// and without this stack it would die without a crash report.

#include <cstddef>
#include <stop_token>
#include <thread>
#include <utility>

namespace mt::platform {

// Gives the calling thread an alternate signal stack for as long as it lives, and puts back the
// one it had before (a sanitizer's own, or none) when it ends.
class ThreadSignalStack {
  public:
    ThreadSignalStack() noexcept;
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    static constexpr std::size_t kBytes = 128 * 1024;

  private:
    void* memory_ = nullptr;
    bool installed_ = false;
    struct Previous {
        void* base = nullptr;
        std::size_t size = 0;
        int flags = 0;
    } previous_;
};

// A std::thread running `body()` with its own signal stack.
template <class Body>
std::thread start_thread(Body&& body) {
    return std::thread([body = std::forward<Body>(body)]() mutable {
        ThreadSignalStack signal_stack;
        body();
    });
}

// A std::jthread running `body(stop_token)` with its own signal stack.
template <class Body>
std::jthread start_jthread(Body&& body) {
    return std::jthread([body = std::forward<Body>(body)](std::stop_token stop) mutable {
        ThreadSignalStack signal_stack;
        body(std::move(stop));
    });
}

}  // namespace mt::platform
