#pragma once

#include <optional>

namespace mt::program {

// A start that only carries a key binding's action (--toggle-recording, --quick-recall) to the
// running copy hands it over before it loads the rest of the program, so that the key acts at
// once, and answers the exit code; none when no copy can be reached: the start then goes on as
// any other.
std::optional<int> hand_action_to_running_copy(int argc, char** argv);

}  // namespace mt::program
