#pragma once
// Noticing that the computer slept: a periodic check of the wall clock; a gap of more than a
// minute between two checks means the computer slept (or its clock jumped forward), and the
// pages get "system-wake".

#include "app/runtime/app_handle.h"
#include "platform/clock.h"

#include <chrono>
#include <functional>

#include <asio/io_context.hpp>

namespace mt::app {

inline constexpr std::chrono::seconds kWakeCheckPeriod{15};
inline constexpr std::chrono::seconds kWakeGap{60};
inline constexpr std::string_view kSystemWakeEvent = "system-wake";

class SystemWakeDetector {
  public:
    // The current wall-clock time becomes the previous time.
    explicit SystemWakeDetector(const platform::Clock& clock);
    // True when more than kWakeGap has passed since the previous check; the time read becomes
    // the previous time in every case.
    bool check();

  private:
    const platform::Clock& clock_;
    std::chrono::system_clock::time_point previous_;
};

// Checks at once and then every `period` on `io`, calling `on_wake` for each gap found; runs
// until `io` stops. `clock` must outlive it.
void start_wake_watch(asio::io_context& io, const platform::Clock& clock,
                      std::function<void()> on_wake,
                      std::chrono::steady_clock::duration period = kWakeCheckPeriod);

// The program's watch: every 15 s on the async runtime, emitting "system-wake" to every window.
void watch_system_wake(AppHandle& app);

}  // namespace mt::app
