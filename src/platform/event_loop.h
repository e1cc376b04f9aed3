#pragma once
// The one thread that owns windows, tray and page-host state. Other threads hand it work with
// `post` and, when they need the answer, wait for it with `post_and_wait`.

#include <concepts>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace mt::platform {

// The error of a job that could not run because the loop has ended (or ends before the job ran).
inline constexpr const char* kEventLoopEnded = "The event loop has ended.";

class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Queues `job` to run on the loop thread. Jobs posted before `run` wait for it. False when
    // the loop has already ended: the job is dropped unrun.
    virtual bool post(std::function<void()> job) = 0;

    // Runs queued jobs on the calling thread, which becomes the loop thread, until `quit`.
    // Returns the code given to `quit`. Jobs still queued at that moment are dropped unrun.
    virtual int run() = 0;

    // Ends `run` after the job that is running now. Safe from any thread; the first code wins.
    virtual void quit(int code) = 0;

    // True on the thread that is inside `run`.
    virtual bool on_loop_thread() const = 0;

    // Runs `job` on the loop thread and waits for its result. On the loop thread itself the
    // job runs at once (waiting for the loop there would never end).
    template <class F>
    requires std::invocable<F&>
    auto post_and_wait(F&& job) -> std::expected<std::invoke_result_t<F&>, std::string>;
};

template <class F>
requires std::invocable<F&>
auto EventLoop::post_and_wait(F&& job) -> std::expected<std::invoke_result_t<F&>, std::string> {
    using R = std::invoke_result_t<F&>;
    if (on_loop_thread()) {
        if constexpr (std::is_void_v<R>) {
            job();
            return {};
        } else {
            return job();
        }
    }
    // A promise whose job is dropped unrun (loop ended) is broken, which the waiter sees.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // Only the job holds the promise, so dropping the job breaks it.
    bool posted = post([promise = std::move(promise), job = std::forward<F>(job)]() mutable {
        if constexpr (std::is_void_v<R>) {
            job();
            promise->set_value();
        } else {
            promise->set_value(job());
        }
    });
    if (!posted) return std::unexpected(std::string(kEventLoopEnded));
    try {
        if constexpr (std::is_void_v<R>) {
            future.get();
            return {};
        } else {
            return future.get();
        }
    } catch (const std::future_error&) {
        return std::unexpected(std::string(kEventLoopEnded));
    }
}

// The loop used by every platform of this build: a queue served by the thread inside `run`.
std::unique_ptr<EventLoop> make_queue_event_loop();

}  // namespace mt::platform
