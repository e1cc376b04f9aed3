#pragma once

#include <atomic>

namespace mt::app {

// Set by the set-up hook when it has passed its database step; read by ensure_backend_ready.
inline std::atomic<bool> setup_finished{false};
// Set by the set-up hook when it failed; while set, the exit keeps the session marker so that
// the next start reports this run, and the process ends with code 1.
inline std::atomic<bool> setup_failed{false};

}  // namespace mt::app
