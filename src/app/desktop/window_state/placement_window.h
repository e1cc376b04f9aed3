#pragma once
// What placement needs of the live main window. A failed query answers false or nothing; the
// adapter over the platform's windows implements it, tests use a fake.

#include "app/desktop/window_state/placement.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mt::app::window_state {

using platform::PhysicalPosition;
using platform::PhysicalSize;

class PlacementWindow {
  public:
    virtual ~PlacementWindow() = default;
    virtual bool is_minimized() = 0;
    virtual bool is_fullscreen() = 0;
    virtual bool is_maximized() = 0;
    virtual std::optional<PhysicalSize> inner_size() = 0;
    virtual std::optional<PhysicalSize> outer_size() = 0;
    virtual std::optional<PhysicalPosition> outer_position() = 0;
    // The screen the window is on: full rectangle, work area and reported scale.
    virtual std::optional<ScreenInfo> current_screen() = 0;
    virtual std::optional<double> scale_factor() = 0;
    virtual bool set_outer_position(PhysicalPosition position) = 0;
    virtual bool set_inner_size(PhysicalSize size) = 0;
    virtual bool maximize() = 0;
};

}  // namespace mt::app::window_state
