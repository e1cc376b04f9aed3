#pragma once

namespace mt::app {

// The program: start-up, the event loop and the exit. Returns the process exit code.
int run(int argc, char** argv);

}  // namespace mt::app
