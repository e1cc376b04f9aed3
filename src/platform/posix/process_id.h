#pragma once

#include <cstdint>

namespace mt::platform {

// This process's id. Async-signal-safe.
std::uint32_t current_process_id() noexcept;

}  // namespace mt::platform
