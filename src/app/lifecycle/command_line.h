#pragma once
// The program's command line: the report mode, the wait for an earlier copy after an update
// relaunch, and the launch-at-login marker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mt::app {

inline constexpr std::string_view kSupportReportArgument = "--support-report";
inline constexpr std::string_view kWaitForExitPrefix = "--wait-for-exit=";
inline constexpr std::string_view kAutostartArgument = "--autostart";
inline constexpr std::string_view kPlatformPrefix = "--platform=";

// Every argument is scanned, the program path included.
bool has_support_report_argument(std::span<const std::string> arguments);
// The first "--wait-for-exit=" argument whose rest is an unsigned 32-bit decimal (a leading "+"
// allowed); arguments with the prefix and anything else after it are skipped.
std::optional<std::uint32_t> wait_for_exit_pid(std::span<const std::string> arguments);
// True when an argument after the program path is exactly "--autostart".
bool has_autostart_argument(std::span<const std::string> arguments);
// The value of the first "--platform=" argument (inline: the program's entry reads it before it
// loads the rest of the program).
inline std::optional<std::string_view> platform_argument(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (argument.starts_with(kPlatformPrefix)) {
            return std::string_view(argument).substr(kPlatformPrefix.size());
        }
    }
    return std::nullopt;
}

struct WaitTimings {
    std::chrono::milliseconds poll{100};
    std::chrono::milliseconds limit{60'000};
    std::chrono::milliseconds settle{300};
};

// Sleeps the calling thread for the given time.
void pause_thread(std::chrono::milliseconds time);

// Waits while `alive(pid)` holds, polling, until its pauses between polls reach the limit (then
// a notice goes to standard error), and then the settle pause; does nothing when `pid` is this
// process. Every wait is a call of `pause`.
void wait_for_previous_copy(std::uint32_t pid, std::uint32_t self,
                            const std::function<bool(std::uint32_t)>& alive,
                            const WaitTimings& timings = {},
                            const std::function<void(std::chrono::milliseconds)>& pause = pause_thread);

}  // namespace mt::app
