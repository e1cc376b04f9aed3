#pragma once
// The panic path. An uncaught exception (std::terminate), a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) and the program's own fatal_error call all end in one report writer:
// the redacted report goes to "crash.log" in the log folder and to the temporary crash file,
// then the process ends. The writer uses only fixed buffers and async-signal-safe calls.

#include <filesystem>
#include <optional>
#include <source_location>
#include <string_view>

namespace mt::app {

inline constexpr std::string_view kBacktraceVariable = "MARROWTINDLE_BACKTRACE";
inline constexpr std::string_view kPanicWithoutMessage = "panic without a message";
inline constexpr std::size_t kMaxBacktraceChars = 6000;

// Installs the terminate handler and the fatal-signal handlers, and keeps everything the
// report needs (folders, edition, whether to capture a backtrace) where a signal handler can
// read it. `log_folder` is none when the local data folder is unknown.
void install_panic_hook(const std::optional<std::filesystem::path>& log_folder);

// Ends the process through the panic report with `message` and the caller's source location.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

// For the fatal-signal handler: writes the report for `message` (the first report of the
// process wins) and ends the process with the signal's default action.
[[noreturn]] void report_fatal_signal(int signal_number, std::string_view message) noexcept;

}  // namespace mt::app
