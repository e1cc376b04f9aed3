/*
 * Picks a display from the session's environment, initialises GTK within that choice, and only
 * after success records the calling thread and, on X11, sets up the watch for a lost display. The
 * protocol query reads GDK's default display, so its answer has meaning only once that start has
 * succeeded.
 */
#include "platform/linux/gtk/gtk_desktop.h"

#include "platform/linux/display_choice.h"
#include "platform/linux/gtk/gtk_thread.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_display_loss.h"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

namespace mt::platform::linux_impl {

std::expected<void, std::string> start_gtk_desktop() {
    const DisplayEnvironment environment = display_environment();
    const DisplayChoice choice = choose_display(environment);
    if (choice.nothing_to_open) return std::unexpected(*choice.nothing_to_open);
    // GDK may still open an X display (XWayland, or GDK_BACKEND's choice).
    prepare_x11_threads();
    // GDK heeds this list when it opens the display, so it has to be set before gtk_init_check.
    if (choice.allowed_backends) gdk_set_allowed_backends(choice.allowed_backends->c_str());
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(display_refused(environment));
    mark_gtk_thread();
    if (gtk_display_protocol() == DisplayProtocol::X11) watch_for_display_loss();
    return {};
}

DisplayProtocol gtk_display_protocol() {
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) ? DisplayProtocol::Wayland
                                                             : DisplayProtocol::X11;
}

}  // namespace mt::platform::linux_impl
