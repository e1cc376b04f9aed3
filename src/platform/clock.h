#pragma once
// Wall-clock and monotonic time, behind an interface so that tests can move time by hand.

#include <chrono>
#include <memory>

namespace mt::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point system_now() const = 0;
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

// The operating system's clocks.
std::unique_ptr<Clock> make_system_clock();

}  // namespace mt::platform
