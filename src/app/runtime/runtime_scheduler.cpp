/*
 * Adapts the async runtime to the task scheduler interface: jobs go to its worker or blocking
 * pool, and delayed jobs wait on a timer in the workers' context. Only now() uses the given clock;
 * timers and sleeps follow real time, whatever that clock reads.
 */
#include "app/runtime/runtime_scheduler.h"

#include <thread>

#include <asio/steady_timer.hpp>

namespace mt::app {
namespace {

class RuntimeScheduler final : public base::TaskScheduler {
  public:
    RuntimeScheduler(AsyncRuntime& runtime, const platform::Clock& clock)
        : runtime_(runtime), clock_(clock) {}

    void spawn(Job job) override { runtime_.spawn(std::move(job)); }
    void spawn_blocking(Job job) override { runtime_.spawn_blocking(std::move(job)); }

    void spawn_after(std::chrono::nanoseconds delay, Job job) override {
        auto timer = std::make_shared<asio::steady_timer>(runtime_.io(), delay);
        auto shared_job = std::make_shared<Job>(std::move(job));
        // The timer lives in its own handler until it fires.
        timer->async_wait([timer, shared_job](const std::error_code& error) {
            // A cancelled timer reports an error, and its job is then dropped without running.
            if (!error) (*shared_job)();
        });
    }

    // Holds the calling thread for the whole delay; spawn_after waits without occupying one.
    void sleep_for(std::chrono::nanoseconds delay) override { std::this_thread::sleep_for(delay); }

    std::chrono::steady_clock::time_point now() const override { return clock_.steady_now(); }

  private:
    // Both are borrowed and must outlive the scheduler.
    AsyncRuntime& runtime_;
    const platform::Clock& clock_;
};

}  // namespace

std::unique_ptr<base::TaskScheduler> make_runtime_scheduler(AsyncRuntime& runtime,
                                                            const platform::Clock& clock) {
    return std::make_unique<RuntimeScheduler>(runtime, clock);
}

}  // namespace mt::app
