#pragma once
// Where the main window opens: the saved placement fitted onto the screens present now. Pure
// arithmetic in physical pixels over a list of screens; no window is needed.

#include "app/desktop/window_state/saved_state.h"
#include "platform/geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mt::app::window_state {

// One present screen, in the order the system enumerates them, in physical pixels.
using ScreenInfo = platform::MonitorInfo;

struct Placement {
    std::uint32_t width = 0;  // inner size
    std::uint32_t height = 0;
    std::int32_t x = 0;  // top-left of the outer window
    std::int32_t y = 0;
    bool maximized = false;

    friend bool operator==(const Placement&, const Placement&) = default;
};

using platform::LogicalSize;

SavedMonitor saved_monitor_of(const ScreenInfo& screen);

std::optional<std::size_t> find_saved_screen(const SavedMonitor& monitor,
                                             std::span<const ScreenInfo> screens);

// A maximized state whose normal size filled its screen gets the default normal size,
// centred on that screen's work area.
SavedState reset_filling_normal_size(const SavedState& state, std::span<const ScreenInfo> screens,
                                     LogicalSize default_size);

// None when the screen list is empty. `log_unreachable` is told when a saved place lies off
// every screen.
std::optional<Placement> restore_window_placement(const SavedState& state,
                                                  std::span<const ScreenInfo> screens,
                                                  std::optional<std::size_t> primary,
                                                  LogicalSize minimum_size,
                                                  LogicalSize default_size,
                                                  LogicalSize default_frame);

// How the window builder is given the placement: it turns a logical position into physical
// pixels with the scale of a screen of its own choosing, so the logical point is picked to land
// on the target screen.
enum class CreationKind { Exact, Nearby, AfterCreation };

struct CreationPoint {
    CreationKind kind = CreationKind::AfterCreation;
    double logical_x = 0;
    double logical_y = 0;
    double scale = 1.0;  // the target screen's effective scale
};

CreationPoint choose_creation_point(const Placement& placement,
                                    std::span<const ScreenInfo> screens);

// Halves away from zero; saturating; NaN gives 0.
std::int64_t nearest_i64(double v);
std::int32_t saturate_i32(double v);
std::uint32_t saturate_u32(double v);

}  // namespace mt::app::window_state
