#include "platform/linux/wayland/wayland_text_insertion.h"

#include "base/logging.h"
#include "platform/linux/atspi_text_fields.h"
#include "platform/linux/portal_remote_desktop.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kLogTarget = "marrowtindle_lib::platform";

// Keys through the desktop's portal, each checked against the seat's keymap.
void add_portal_typing(Platform& p, const std::filesystem::path& grant_file) {
    PortalTypingOptions options{.grant_file = grant_file};
    if (auto keymap = make_compositor_keymap()) {
        options.layout = std::move(*keymap);
    } else {
        log::info(kLogTarget, "Typed keys are not checked against the keyboard layout: {}",
                  keymap.error());
    }
    auto typing = make_portal_typing(std::move(options));
    if (!typing) {
        log::warn(kLogTarget, "No text reaches other applications: {}", typing.error());
        return;
    }
    p.synthetic_input = std::move(*typing);
    log::info(kLogTarget,
              "Text is typed into the application in front through the desktop's remote-desktop "
              "portal");
}

void add_windows_in_front(Platform& p, std::unique_ptr<ForegroundWindows> windows) {
    // The windows in front outlive the reader (declared before it), whatever wraps them.
    p.text_fields =
        make_atspi_text_field_reader([front = windows.get()]() -> std::optional<std::uint32_t> {
            const WindowHandle window = front->foreground_window();
            return window != 0 ? front->window_process(window) : std::nullopt;
        });
    p.foreground = std::move(windows);
}

}  // namespace

void add_wayland_text_insertion(Platform& p, const std::filesystem::path& typing_grant) {
    auto typing = make_input_method_typing();
    auto windows = make_foreign_toplevel_windows();
    if (!typing) {
        log::info(kLogTarget, "{}", typing.error());
        add_portal_typing(p, typing_grant);
        if (windows) add_windows_in_front(p, std::move(*windows));
    } else if (windows) {
        p.synthetic_input = std::move(*typing);
        add_windows_in_front(p, std::move(*windows));
        log::info(kLogTarget,
                  "Text is typed into the application in front through the "
                  "compositor's input method");
    } else {
        log::warn(kLogTarget, "No text reaches other applications: {}", windows.error());
    }
    if (auto clipboard = make_data_control_clipboard()) {
        p.clipboard = std::move(*clipboard);
    } else {
        log::info(kLogTarget, "The clipboard is not offered: {}", clipboard.error());
    }
}

}  // namespace mt::platform::linux_impl
