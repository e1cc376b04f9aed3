#include "platform/linux/wayland/wayland_text_insertion.h"

#include "base/logging.h"
#include "platform/linux/atspi_foreground_windows.h"
#include "platform/linux/atspi_text_fields.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/no_typing_input.h"

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kLogTarget = "marrowtindle_lib::platform";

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
    log::info(kLogTarget, "The application in front is the one the accessibility bus names");
    return make_atspi_foreground_windows(*gtk_loop);
}

}  // namespace

void add_wayland_text_insertion(Platform& p, EventLoop* gtk_loop) {
    auto windows = make_wayland_foreground_windows(gtk_loop);
    if (!windows) {
        log::warn(kLogTarget,
                  "No text reaches other applications, and the application in front "
                  "is not known: {}",
                  windows.error());
    } else {
        auto typing = make_input_method_typing();
        if (typing) {
            p.synthetic_input = std::move(*typing);
            log::info(kLogTarget,
                      "Text is typed into the application in front through the "
                      "compositor's input method");
        } else {
            p.synthetic_input = std::make_unique<NoTypingInput>();
            log::warn(kLogTarget, "No text reaches other applications: {}", typing.error());
        }
        // The simulated parts referred to the simulated windows: they went first. The windows
        // in front outlive the reader (declared before it), whatever wraps them.
        p.text_fields = make_atspi_text_field_reader(
            [front = windows->get()]() -> std::optional<std::uint32_t> {
                const WindowHandle window = front->foreground_window();
                return window != 0 ? front->window_process(window) : std::nullopt;
            },
            gtk_loop);
        p.foreground = std::move(*windows);
    }
    if (auto clipboard = make_data_control_clipboard()) {
        p.clipboard = std::move(*clipboard);
    } else {
        log::info(kLogTarget, "The clipboard is not offered: {}", clipboard.error());
    }
}

}  // namespace mt::platform::linux_impl
