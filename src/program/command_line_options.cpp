/*
 * Decides from the arguments alone whether a start ends at once, and with which text and exit
 * code. command_line_reply() goes through the arguments twice, first for help and version, then
 * for unknown options, which known_option() tells by comparing with the switches the app declares.
 * The reply is only built here; its caller prints it.
 */
#include "program/command_line_options.h"

#include "app/hotkeys/action_switches.h"
#include "app/lifecycle/command_line.h"
#include "services/session/running_edition.h"

#include <string_view>

namespace mt::program {

namespace {

// Written by hand, unlike the check in known_option(): the switch of a new action is accepted at
// once but stays unlisted until a line is added here.
constexpr std::string_view kUsage =
    "Usage: marrowtindle [option]\n"
    "Dictation that stays on this computer. Without an option the program starts.\n"
    "\n"
    "  --toggle-recording   start or stop a dictation in the running copy\n"
    "  --quick-recall       open Quick Recall in the running copy\n"
    "  --support-report     save a support report to the Desktop, then end\n"
    "  --autostart          start as at login, without showing the window\n"
    "  --help               print this text, then end\n"
    "  --version            print the version, then end\n";

// The switches the program itself passes: after an update (the copy to wait for) and to the
// simulated desktop of the tests.
bool internal_option(std::string_view argument) {
    // Compared by prefix, as a value follows within the same argument.
    return argument.starts_with(app::kWaitForExitPrefix) || argument.starts_with(app::kPlatformPrefix);
}

bool known_option(std::string_view argument) {
    if (argument == app::kSupportReportArgument || argument == app::kAutostartArgument) return true;
    for (const auto& action : app::desktop_actions()) {
        if (argument == app::action_switch(action)) return true;
    }
    return internal_option(argument);
}

}  // namespace

std::optional<CommandLineReply> command_line_reply(std::span<const std::string> arguments) {
    // Index 0 is the program's path. This pass comes first so that help wins over a mistake:
    // "--bogus --help" prints the usage with code 0.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            return CommandLineReply{.exit_code = 0, .standard_output = std::string(kUsage)};
        }
        if (argument == "--version") {
            return CommandLineReply{.exit_code = 0,
                                    .standard_output = std::string(services::kDefaultProductName) +
                                                       " " + std::string(services::kProgramVersion) +
                                                       "\n"};
        }
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Words without a leading dash pass unchecked, so "help" lets the program start, while a
        // lone "-" is refused with code 2.
        if (!argument.starts_with('-') || known_option(argument)) continue;
        return CommandLineReply{.exit_code = kUsageExitCode,
                                .standard_error = "marrowtindle: unknown option " + argument +
                                                  "\n\n" + std::string(kUsage)};
    }
    return std::nullopt;
}

}  // namespace mt::program
