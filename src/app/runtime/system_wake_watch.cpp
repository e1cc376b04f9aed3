/*
 * Finds sleeps by comparing wall-clock readings taken on a repeating timer. Each tick arms the
 * next one only at its end, so ticks never overlap and the detector needs no lock, even with
 * several threads serving the context.
 */
#include "app/runtime/system_wake_watch.h"

#include <memory>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace mt::app {

SystemWakeDetector::SystemWakeDetector(const platform::Clock& clock)
    : clock_(clock), previous_(clock.system_now()) {}

bool SystemWakeDetector::check() {
    const auto now = clock_.system_now();
    // With checks 15 s apart, a ten-minute sleep reads as about 615 s and counts; exactly 60 s
    // does not, nor does a clock set back, which gives a negative gap.
    const bool woke = now - previous_ > kWakeGap;
    previous_ = now;
    return woke;
}

namespace {

struct WakeWatch : std::enable_shared_from_this<WakeWatch> {
    WakeWatch(asio::io_context& io, const platform::Clock& clock, std::function<void()> wake,
              std::chrono::steady_clock::duration every)
        : timer(io), detector(clock), on_wake(std::move(wake)), period(every) {}

    void tick() {
        if (detector.check()) on_wake();
        timer.expires_after(period);
        // The handler's shared pointer is what keeps the watch alive between ticks.
        timer.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (!error) self->tick();
        });
    }

    asio::steady_timer timer;
    SystemWakeDetector detector;
    std::function<void()> on_wake;
    std::chrono::steady_clock::duration period;
};

}  // namespace

void start_wake_watch(asio::io_context& io, const platform::Clock& clock,
                      std::function<void()> on_wake, std::chrono::steady_clock::duration period) {
    auto watch = std::make_shared<WakeWatch>(io, clock, std::move(on_wake), period);
    asio::post(io, [watch] { watch->tick(); });
}

void watch_system_wake(AppHandle& app) {
    start_wake_watch(app.runtime->io(), *app.platform.clock,
                     [&app] { app.emit(kSystemWakeEvent, nullptr); });
}

}  // namespace mt::app
