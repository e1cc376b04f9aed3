#include "platform/linux/wayland/wayland_text_insertion.h"

#include "base/logging.h"
#include "platform/linux/atspi_text_fields.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/xwayland_routes.h"

#include <cstdlib>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kLogTarget = "marrowtindle_lib::platform";

}  // namespace

void add_wayland_text_insertion(Platform& p) {
    auto typing = make_input_method_typing();
    auto windows = make_foreign_toplevel_windows();
    if (typing && windows) {
        p.synthetic_input = std::move(*typing);
        p.foreground = std::move(*windows);
        log::info(kLogTarget,
                  "Text is typed into the application in front through the "
                  "compositor's input method");
        if (const char* x_display = std::getenv("DISPLAY");
            x_display != nullptr && *x_display != '\0') {
            if (auto routed = route_x_windows_through_x(p)) {
                log::info(kLogTarget, "X11 applications in front get their keys through XTest");
            } else {
                log::warn(kLogTarget,
                          "X11 applications in front get only the compositor's typing: {}",
                          routed.error());
            }
        }
        // The windows in front outlive the reader (declared before it), whatever wraps them.
        p.text_fields = make_atspi_text_field_reader(
            [front = p.foreground.get()]() -> std::optional<std::uint32_t> {
                const WindowHandle window = front->foreground_window();
                return window != 0 ? front->window_process(window) : std::nullopt;
            });
    } else {
        log::warn(kLogTarget, "No text reaches other applications: {}",
                  !typing ? typing.error() : windows.error());
    }
    if (auto clipboard = make_data_control_clipboard()) {
        p.clipboard = std::move(*clipboard);
    } else {
        log::info(kLogTarget, "The clipboard is not offered: {}", clipboard.error());
    }
}

}  // namespace mt::platform::linux_impl
