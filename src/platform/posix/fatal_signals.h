#pragma once
// The operating-system side of the panic path: fatal-signal handlers on an alternate stack,
// ending the process by a signal's default action, and the backtrace text.

#include <cstddef>
#include <string_view>

namespace mt::platform {

// Called from the handler of a fatal signal with the signal and its one-line description;
// it must be async-signal-safe and is expected not to return.
using FatalSignalReporter = void (*)(int signal_number, std::string_view message) noexcept;

void install_fatal_signal_handlers(FatalSignalReporter reporter) noexcept;

// Restores the default action of `signal_number` and raises it; never returns.
[[noreturn]] void die_by_signal(int signal_number) noexcept;

// Sleeps about 50 ms; async-signal-safe.
void pause_briefly() noexcept;

// Writes the calling thread's stack as one hexadecimal return address a line into `out`;
// returns the bytes written. Async-signal-safe once prepare_backtrace has run.
std::size_t write_backtrace(char* out, std::size_t capacity) noexcept;
void prepare_backtrace() noexcept;

}  // namespace mt::platform
