#pragma once
// X11 applications under XWayland, on a Wayland desktop: the compositor's typing may not reach
// them and the X server's does. Where the X server names an X window as active, keys go to it
// through XTest and that window is the one in front, told by the X server as on X11; with any
// other window in front the Wayland parts serve as before. The clipboard stays the
// compositor's: it hands its content to the X window in front as the X CLIPBOARD selection.

#include "platform/platform.h"

#include <expected>
#include <string>

namespace mt::platform::linux_impl {

// Wraps the Wayland typing and windows already in `p`; answers why not when the X display of
// $DISPLAY cannot be reached, leaving `p` as it was. The program outlives that display.
std::expected<void, std::string> route_x_windows_through_x(Platform& p);

}  // namespace mt::platform::linux_impl
