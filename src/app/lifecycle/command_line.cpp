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

void wait_for_previous_copy(std::uint32_t pid, std::uint32_t self,
                            const std::function<bool(std::uint32_t)>& alive,
                            const WaitTimings& timings) {
    if (pid == self) return;
    const auto start = std::chrono::steady_clock::now();
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() - start >= timings.limit) {
            platform::write_to_stderr(fmt::format(
                "The previous copy (pid {}) is still running after an update relaunch\n", pid));
            break;
        }
        std::this_thread::sleep_for(timings.poll);
    }
    std::this_thread::sleep_for(timings.settle);
}

}  // namespace mt::app
