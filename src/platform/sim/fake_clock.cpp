/*
 * Keeps a wall time and a steady time under one mutex, so threads under test can read them while
 * the test moves them.
 */
#include "platform/sim/fake_clock.h"

namespace mt::platform::sim {

FakeClock::FakeClock()
    : system_(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1)),
      steady_(std::chrono::steady_clock::time_point(std::chrono::hours(1000))) {}

std::chrono::system_clock::time_point FakeClock::system_now() const {
    std::lock_guard lock(mutex_);
    return system_;
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

void FakeClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    // The wall clock's tick may be coarser than a nanosecond, so the cast drops any remainder;
    // with 100 ns ticks, 150 ns adds 100.
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    steady_ += by;
}

void FakeClock::set_system_now(std::chrono::system_clock::time_point at) {
    std::lock_guard lock(mutex_);
    system_ = at;
}

}  // namespace mt::platform::sim
