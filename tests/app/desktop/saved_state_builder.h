#pragma once

#include "app/desktop/window_state/saved_state.h"

namespace mt::app::window_state {

// A normal placement on `monitor`, frame 0, in logical pixels.
inline SavedState saved_at(SavedMonitor monitor, double width, double height, double offset_x,
                           double offset_y) {
    SavedState saved;
    saved.width = width;
    saved.height = height;
    saved.offset_x = offset_x;
    saved.offset_y = offset_y;
    saved.monitor = std::move(monitor);
    return saved;
}

}  // namespace mt::app::window_state
