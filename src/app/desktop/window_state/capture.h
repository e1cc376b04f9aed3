#pragma once
// One look at the live main window, turned into what the state file should remember.

#include "app/desktop/window_state/placement_window.h"
#include "app/desktop/window_state/saved_state.h"

#include <optional>

namespace mt::app::window_state {

enum class CaptureKind {
    Skip,         // nothing to record (minimized, fullscreen, unreadable, absurd)
    MaximizedOn,  // maximized, or filling the work area: only the screen is known
    Normal        // a complete placement that passed the file checks
};

struct CaptureResult {
    CaptureKind kind = CaptureKind::Skip;
    std::optional<SavedMonitor> monitor;  // MaximizedOn
    SavedState state;                     // Normal
};

CaptureResult capture_window_state(PlacementWindow& window);

}  // namespace mt::app::window_state
