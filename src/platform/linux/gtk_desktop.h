#pragma once
// The real desktop's windows on X11: GTK 3 windows that show the pages in WebKitGTK, and the
// monitors as GDK reports them. Wayland sessions are served through XWayland.

#include "platform/desktop_windows.h"
#include "platform/event_loop.h"
#include "platform/monitors.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

// Starts GTK on the X display of $DISPLAY, on the calling thread, which becomes the thread of
// every window call. The error sentence when there is no display to show windows on.
std::expected<void, std::string> start_gtk_desktop();

// Calls from other threads are carried to the GTK thread through `loop`.
std::unique_ptr<Monitors> make_gdk_monitors(EventLoop& loop);

// Opens an https address a page leads to in the user's browser.
using ExternalOpener = std::function<void(const std::string& url)>;

// Needs start_gtk_desktop; every call on the GTK thread.
std::unique_ptr<DesktopWindows> make_gtk_windows(ExternalOpener opener = {});

}  // namespace mt::platform::linux_impl
