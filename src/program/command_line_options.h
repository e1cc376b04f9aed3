#pragma once
// The options the executable takes. A start with --help or --version prints its text and ends,
// and one with an option the program does not know is refused with the usage, before anything is
// loaded or a folder made: a mistyped switch no longer starts the program.

#include <optional>
#include <span>
#include <string>

namespace mt::program {

struct CommandLineReply {
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

inline constexpr int kUsageExitCode = 2;

// The reply that ends this start, or none when the program is to run. `arguments` begins with
// the program's path.
std::optional<CommandLineReply> command_line_reply(std::span<const std::string> arguments);

}  // namespace mt::program
