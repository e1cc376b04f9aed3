#pragma once
// The two settings of the main window that steer corrections from the back end. The
// legal-citation switch lives with the clean-up pipeline that reads it; the learn switch is
// read by the paste worker, which starts its after-paste watch only while it is on.

#include <atomic>
#include <cstdint>

namespace mt::services::correction {

// Off at start.
bool learn_from_retyped();
// Switching it off advances the paste-watch generation, so a running after-paste watch ends
// at its next poll.
void set_learn_from_retyped(bool enabled);

// The generation an after-paste watch compares with the value it started with; the paste
// worker and the recording hot-key handler advance it too.
std::uint64_t paste_watch_generation();
std::uint64_t advance_paste_watch_generation();

}  // namespace mt::services::correction
