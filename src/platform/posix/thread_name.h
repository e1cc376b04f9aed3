#pragma once
// Thread names. Linux keeps only 15 bytes of a thread's name, so the full name is also kept in
// a thread-local for the panic report.

#include <string_view>

namespace mt::platform {

inline constexpr std::size_t kMaxThreadNameBytes = 63;

// Names the calling thread (longer names are cut on a character boundary).
void set_current_thread_name(std::string_view name) noexcept;

// The calling thread's full name, empty when it was never named. Async-signal-safe.
std::string_view current_thread_name() noexcept;

// True on the process's main thread. Async-signal-safe.
bool current_thread_is_main() noexcept;

}  // namespace mt::platform
