#pragma once
// Waiting, bounded, on something another process or the X server does: there is nothing in this
// process to pump, so the test polls.

#include "support/wait_limits.h"

#include <chrono>
#include <thread>

namespace mt::platform::linux_impl::testing {

// Polls `done` every `step` until it answers true or `limit` passes; whether it did.
template <class F>
bool poll_until(F&& done, std::chrono::milliseconds limit = mt::testing::kEventLimit,
                std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace mt::platform::linux_impl::testing
