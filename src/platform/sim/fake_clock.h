#pragma once
// A clock that moves only when a test moves it. Both readings advance together.

#include "platform/clock.h"

#include <chrono>
#include <mutex>

namespace mt::platform::sim {

class FakeClock final : public Clock {
  public:
    // Starts at 2024-01-01T00:00:00Z on the wall clock and at an arbitrary steady instant.
    FakeClock();

    std::chrono::system_clock::time_point system_now() const override;
    std::chrono::steady_clock::time_point steady_now() const override;

    void advance(std::chrono::nanoseconds by);
    // Moves only the wall clock (a change of the system time, or time lost in a sleep that the
    // steady clock of some systems does not count).
    void set_system_now(std::chrono::system_clock::time_point at);

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point system_;
    std::chrono::steady_clock::time_point steady_;
};

}  // namespace mt::platform::sim
