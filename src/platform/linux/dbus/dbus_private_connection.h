#pragma once

// Private D-Bus connections of the desktop's services (the screen-lock watch, the portals'
// conversations): each dispatches its signals on the context it was made on.

#include <gio/gio.h>
#include <string>

namespace mt::platform::linux_impl {

// The message of a GLib error ("unknown error" for none); frees the error.
std::string take_error_text(GError* error);

// A private connection to the bus at `address`, or, when it is empty, to the standard bus of
// `standard` (the session bus only from DBUS_SESSION_BUS_ADDRESS). Null, with `why` set, when the
// bus cannot be reached.
GDBusConnection* connect_private_bus(const std::string& address, GBusType standard,
                                     std::string& why);

}  // namespace mt::platform::linux_impl
