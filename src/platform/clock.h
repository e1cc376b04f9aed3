#pragma once
// Wall-clock and monotonic time, behind an interface so that tests can move time by hand.

#include <chrono>
#include <cstdint>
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

// Unix time on `clock`'s wall clock: whole seconds or milliseconds since 1970, 0 for a clock
// that reads before it.
std::uint64_t unix_seconds(const Clock& clock);
std::uint64_t unix_milliseconds(const Clock& clock);
// The same on the operating system's clock, for code that is handed no clock.
std::uint64_t system_unix_seconds();

}  // namespace mt::platform
