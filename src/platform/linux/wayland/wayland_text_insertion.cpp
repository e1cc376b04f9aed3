#include "platform/linux/wayland/wayland_text_insertion.h"

#include "base/logging.h"
#include "platform/linux/accessibility/atspi_foreground_windows.h"
#include "platform/linux/accessibility/atspi_text_fields.h"
#include "platform/linux/portals/portal_remote_desktop.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/xwayland_routes.h"
#include "platform/no_typing_input.h"

#include <cstdlib>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kWaylandTextInsertionLogTarget = "marrowtindle_lib::platform";

// Which window is in front, by what the desktop offers: the foreign-toplevel protocol
// (wlroots), KWin's window list, else the accessibility bus (GNOME), which is heard on GTK's
// loop.
std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_wayland_foreground_windows(
    EventLoop* gtk_loop) {
    auto toplevels = make_foreign_toplevel_windows();
    if (toplevels) return toplevels;
    auto plasma = make_plasma_windows();
    if (plasma) return plasma;
    if (gtk_loop == nullptr) return std::unexpected(toplevels.error() + " " + plasma.error());
    log::info(kWaylandTextInsertionLogTarget,
              "The application in front is the one the accessibility bus names");
    return make_atspi_foreground_windows(*gtk_loop);
}

// Keys through the desktop's portal, each checked against the seat's keymap.
std::expected<std::unique_ptr<SyntheticInput>, std::string> make_keymap_checked_portal_typing(
    const std::filesystem::path& grant_file) {
    PortalTypingOptions options{.grant_file = grant_file};
    if (auto keymap = make_compositor_keymap()) {
        options.layout = std::move(*keymap);
    } else {
        log::info(kWaylandTextInsertionLogTarget,
                  "Typed keys are not checked against the keyboard layout: {}", keymap.error());
    }
    return make_portal_typing(std::move(options));
}

// The compositor's input method where it takes one from programs, else the desktop's
// remote-desktop portal, else a road that types nothing (so that deliveries say so).
std::unique_ptr<SyntheticInput> make_wayland_typing(const std::filesystem::path& typing_grant) {
    auto input_method = make_input_method_typing();
    if (input_method) {
        log::info(kWaylandTextInsertionLogTarget,
                  "Text is typed into the application in front through the compositor's input "
                  "method");
        return std::move(*input_method);
    }
    log::info(kWaylandTextInsertionLogTarget, "{}", input_method.error());
    auto portal = make_keymap_checked_portal_typing(typing_grant);
    if (portal) {
        log::info(kWaylandTextInsertionLogTarget,
                  "Text is typed into the application in front through the desktop's "
                  "remote-desktop portal");
        return std::move(*portal);
    }
    log::warn(kWaylandTextInsertionLogTarget, "No text reaches other applications: {}",
              portal.error());
    return std::make_unique<NoTypingInput>();
}

}  // namespace

void add_wayland_text_insertion(Platform& p, EventLoop* gtk_loop,
                                const std::filesystem::path& typing_grant) {
    auto windows = make_wayland_foreground_windows(gtk_loop);
    if (!windows) {
        log::warn(kWaylandTextInsertionLogTarget,
                  "No text reaches other applications, and the application in front "
                  "is not known: {}",
                  windows.error());
    } else {
        // The simulated field reader referred to the simulated windows: it goes first.
        p.text_fields.reset();
        p.synthetic_input = make_wayland_typing(typing_grant);
        p.foreground = std::move(*windows);
        if (const char* x_display = std::getenv("DISPLAY");
            x_display != nullptr && *x_display != '\0') {
            if (auto routed = route_x_windows_through_x(p)) {
                log::info(kWaylandTextInsertionLogTarget,
                          "X11 applications in front get their keys through XTest");
            } else {
                log::warn(kWaylandTextInsertionLogTarget,
                          "X11 applications in front get only the compositor's typing: {}",
                          routed.error());
            }
        }
        // The windows in front outlive the reader (declared before it), whatever wraps them.
        p.text_fields = make_atspi_text_field_reader(
            [front = p.foreground.get()]() -> std::optional<std::uint32_t> {
                const WindowHandle window = front->foreground_window();
                return window != 0 ? front->window_process(window) : std::nullopt;
            },
            gtk_loop);
    }
    if (auto clipboard = make_data_control_clipboard()) {
        p.clipboard = std::move(*clipboard);
    } else {
        log::info(kWaylandTextInsertionLogTarget, "The clipboard is not offered: {}",
                  clipboard.error());
    }
}

}  // namespace mt::platform::linux_impl
