#pragma once
// A call on a thread of its own that waits on something the test does meanwhile (moves a fake
// clock, releases a held device, fulfils a promise). std::async's future waits for its call in
// its destructor, so a test that returns early at a failed assertion would wait there for ever on
// a call that waits on the test. This one's destructor first does what lets the call end
// (`unblock`, repeated until it has ended) and, when the call still runs after a limit (the
// deadlock a test looks for), ends the process with a message instead of hanging.

#include "support/wait_limits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace mt::testing {

template <class T>
class BackgroundCall {
  public:
    template <class Work>
    BackgroundCall(Work work, std::function<void()> unblock,
                   std::chrono::milliseconds limit = kEventLimit)
        : unblock_(std::move(unblock)),
          limit_(limit),
          future_(std::async(std::launch::async, std::move(work))) {}
    BackgroundCall(BackgroundCall&&) = default;
    BackgroundCall& operator=(BackgroundCall&&) = delete;
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    ~BackgroundCall() {
        if (!future_.valid()) return;
        const auto until = std::chrono::steady_clock::now() + limit_;
        while (future_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() >= until) {
                std::fputs("A call on a thread of the test's own did not end after the test.\n", stderr);
                std::abort();
            }
            if (unblock_) unblock_();
        }
    }

    // The call's result, once it has ended (a second get is an error, as with a future).
    T get() { return future_.get(); }
    std::future_status wait_for(std::chrono::milliseconds limit) const { return future_.wait_for(limit); }
    bool ready() const { return wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

  private:
    std::function<void()> unblock_;
    std::chrono::milliseconds limit_;
    std::future<T> future_;
};

template <class Work, class... Rest>
BackgroundCall(Work, Rest...) -> BackgroundCall<std::invoke_result_t<Work>>;

}  // namespace mt::testing
