#pragma once
// The edition this executable runs as, set once at start-up from the product name and read by
// every subsystem.

#include <string_view>

namespace mt::services {

inline constexpr std::string_view kProgramVersion = "1.6.94";
inline constexpr std::string_view kDefaultProductName = "Marrowtindle";
inline constexpr std::size_t kMaxEditionBytes = 64;

// Stores the edition unless one is already set (the first caller wins).
void set_running_edition(std::string_view edition) noexcept;

// The edition, "general" while unset. Async-signal-safe.
std::string_view running_edition() noexcept;

}  // namespace mt::services
