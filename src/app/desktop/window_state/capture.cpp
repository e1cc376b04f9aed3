#include "app/desktop/window_state/capture.h"

#include <algorithm>

namespace mt::app::window_state {

CaptureResult capture_window_state(PlacementWindow& window) {
    if (window.is_minimized() || window.is_fullscreen()) return {};
    if (window.is_maximized()) {
        CaptureResult result{CaptureKind::MaximizedOn, std::nullopt, {}};
        if (auto screen = window.current_screen()) result.monitor = saved_monitor_of(*screen);
        return result;
    }
    auto inner = window.inner_size();
    auto outer = window.outer_size();
    auto position = window.outer_position();
    auto screen = window.current_screen();
    if (!inner || !outer || !position || !screen) return {};

    const std::int64_t left = position->x, top = position->y;
    const std::int64_t right = left + outer->width, bottom = top + outer->height;
    const std::int64_t wx = screen->work_area.x, wy = screen->work_area.y;
    if (left <= wx + 4 && top <= wy + 4 && right >= wx + screen->work_area.width - 4 &&
        bottom >= wy + screen->work_area.height - 4) {
        // Dragged to fill the screen: remember it like a maximized window.
        return {CaptureKind::MaximizedOn, saved_monitor_of(*screen), {}};
    }
    if (inner->width == 0 || inner->height == 0) return {};

    const double s = effective_scale(screen->scale);
    SavedState state;
    state.version = 1;
    state.width = inner->width / s;
    state.height = inner->height / s;
    state.frame_width = std::max<double>(double(outer->width) - inner->width, 0) / s;
    state.frame_height = std::max<double>(double(outer->height) - inner->height, 0) / s;
    state.offset_x = double(left - screen->full.x) / s;
    state.offset_y = double(top - screen->full.y) / s;
    state.maximized = false;
    state.monitor = saved_monitor_of(*screen);

    // What the file would refuse is not worth remembering.
    auto checked = parse_saved_state(serialize_saved_state_compact(state));
    if (!checked) return {};
    return {CaptureKind::Normal, std::nullopt, std::move(*checked)};
}

}  // namespace mt::app::window_state
