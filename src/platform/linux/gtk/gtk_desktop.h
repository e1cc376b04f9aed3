#pragma once
// The real desktop's windows: GTK 3 windows that show the pages in WebKitGTK, on the Wayland
// compositor or the X server the session offers, and the monitors as GDK reports them.

#include "platform/desktop_windows.h"
#include "platform/event_loop.h"
#include "platform/monitors.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

// Starts GTK on the display the session offers (see display_choice.h), on the calling thread,
// which becomes the thread of every window call. The error sentence names why there is no
// display to show windows on.
std::expected<void, std::string> start_gtk_desktop();

enum class DisplayProtocol { X11, Wayland };

// The protocol GTK's display speaks; needs start_gtk_desktop.
DisplayProtocol gtk_display_protocol();

// Calls from other threads are carried to the GTK thread through `loop`.
std::unique_ptr<Monitors> make_gdk_monitors(EventLoop& loop);

// Opens an https address a page leads to in the user's browser.
using ExternalOpener = std::function<void(const std::string& url)>;

// Needs start_gtk_desktop; every call on the GTK thread.
std::unique_ptr<DesktopWindows> make_gtk_windows(ExternalOpener opener = {});

}  // namespace mt::platform::linux_impl
