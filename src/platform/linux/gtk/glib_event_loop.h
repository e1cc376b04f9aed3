#pragma once
// The event loop of the desktop with real windows: GLib's default main context, which GTK's
// windows and the web views run on, serving the program's queued jobs beside its own sources.

#include "platform/event_loop.h"

#include <memory>

namespace mt::platform::linux_impl {

std::unique_ptr<EventLoop> make_glib_event_loop();

}  // namespace mt::platform::linux_impl
