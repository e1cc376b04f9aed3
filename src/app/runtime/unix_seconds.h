#pragma once

#include "platform/clock.h"

#include <chrono>
#include <cstdint>

namespace mt::app {

// The wall clock as whole Unix seconds; 0 when it reads before 1970.
inline std::uint64_t unix_seconds(const platform::Clock& clock) {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch())
            .count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace mt::app
