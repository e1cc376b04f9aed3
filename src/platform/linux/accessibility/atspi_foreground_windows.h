#pragma once
// The application in front as the accessibility bus tells it, for a desktop that tells other
// programs nothing of its windows (GNOME on Wayland): the window activated last among those
// whose application has not since said it was deactivated or closed, nor ended. Only
// applications that show themselves on the bus are known; with another in front, none is.

#include "platform/event_loop.h"
#include "platform/foreground_windows.h"

#include <memory>

namespace mt::platform::linux_impl {

// `loop` is GTK's, on which the bus is read: the windows are heard from its next turn on, and
// every call into libatspi runs there. The loop outlives the record.
std::unique_ptr<ForegroundWindows> make_atspi_foreground_windows(EventLoop& loop);

}  // namespace mt::platform::linux_impl
