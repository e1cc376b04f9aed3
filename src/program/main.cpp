#include "platform/posix/library_environment.h"
#include "platform/posix/signal_block.h"
#include "program/action_hand_over.h"
#include "program/command_line_options.h"
#include "program/program_module.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs before any shared library's own start-up code, a preloaded one's among them. A library
// that starts a thread there (the web engine's does, as it loads) would leave SIGINT and SIGTERM
// unblocked in it, and that thread would take them and die of them, program and all, before the
// signal watcher ever hears of them. The threads of the program module, loaded later, inherit the
// block from the thread that loads it.
void block_termination_signals_first(int, char**, char**) {
    mt::platform::block_termination_signals();
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const block_before_libraries)(int, char**,
                                                   char**) = block_termination_signals_first;

}  // namespace

// The executable links only the C and C++ libraries: a start that hands an action to the running
// copy ends here without loading the program's few hundred libraries.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto reply = mt::program::command_line_reply(arguments)) {
        std::fputs(reply->standard_output.c_str(), stdout);
        std::fputs(reply->standard_error.c_str(), stderr);
        return reply->exit_code;
    }
    if (const auto handed = mt::program::hand_action_to_running_copy(argc, argv)) return *handed;
    mt::platform::set_library_environment();
    return mt::program::run_program_module(argc, argv);
}
