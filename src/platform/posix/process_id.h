#pragma once

#include <cstdint>

namespace mt::base {

// This process's id. Async-signal-safe.
std::uint32_t current_process_id() noexcept;

}  // namespace mt::base
