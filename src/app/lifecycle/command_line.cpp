#include "app/lifecycle/command_line.h"

#include "platform/posix/signal_safe_file.h"
#include "services/support/unclean_exit_notice.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace mt::app {

bool has_support_report_argument(std::span<const std::string> arguments) {
    return std::ranges::find(arguments, kSupportReportArgument) != arguments.end();
}

std::optional<std::uint32_t> wait_for_exit_pid(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (!argument.starts_with(kWaitForExitPrefix)) continue;
        const auto value = services::parse_unsigned_decimal(
            std::string_view(argument).substr(kWaitForExitPrefix.size()));
        if (value && *value <= UINT32_MAX) return static_cast<std::uint32_t>(*value);
    }
    return std::nullopt;
}

bool has_autostart_argument(std::span<const std::string> arguments) {
    return !arguments.empty() &&
           std::ranges::find(arguments.subspan(1), kAutostartArgument) != arguments.end();
}

void pause_thread(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

void wait_for_previous_copy(std::uint32_t pid, std::uint32_t self,
                            const std::function<bool(std::uint32_t)>& alive,
                            const WaitTimings& timings,
                            const std::function<void(std::chrono::milliseconds)>& pause) {
    if (pid == self) return;
    // The limit counts the pauses, which a loaded machine can only lengthen.
    for (std::chrono::milliseconds waited{0}; alive(pid); waited += timings.poll) {
        if (waited >= timings.limit) {
            platform::write_to_stderr(fmt::format(
                "The previous copy (pid {}) is still running after an update relaunch\n", pid));
            break;
        }
        pause(timings.poll);
    }
    pause(timings.settle);
}

}  // namespace mt::app
