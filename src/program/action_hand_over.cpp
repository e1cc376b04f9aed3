/*
 * Sends an action switch to a copy that is already running and prints that copy's answer, or tells
 * the caller that the start has to go on.
 */
#include "program/action_hand_over.h"

#include "app/hotkeys/action_switches.h"
#include "app/lifecycle/command_line.h"
#include "platform/linux/system/single_instance_socket.h"
#include "services/app_config/app_config.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace mt::program {

std::optional<int> hand_action_to_running_copy(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    // With the simulated desktop nothing is handed over, even when an action switch is present.
    if (!app::requested_action(arguments) || app::platform_argument(arguments) == "sim") {
        return std::nullopt;
    }
    const platform::SecondInstance self{arguments, std::filesystem::current_path()};
    auto answer = platform::linux_impl::instance_socket::hand_to_running_copy(
        std::nullopt, std::string(services::app_config::kIdentifier), self);
    // No copy answered. An empty answer still counts as one and ends the start with 0.
    if (!answer) return std::nullopt;
    std::fputs(answer->c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace mt::program
