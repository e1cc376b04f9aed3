#pragma once

#include <cstdint>

namespace mt::services {

// True when a process with this id is running and its executable has the same file name as
// this program's (compared after ASCII lower-casing); false when it has ended, cannot be
// inspected or runs another program, so that a reused id never counts as a running copy.
bool process_alive(std::uint32_t pid);

}  // namespace mt::services
