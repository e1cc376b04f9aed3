#include "platform/linux/x11/x11_desktop.h"

#include <algorithm>

#include <unistd.h>

#include "platform/linux/system/process_facts.h"
#include "platform/linux/top_level_windows_base.h"
#include "platform/linux/x11/x11_connection.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace mt::platform::linux_impl {
namespace {

// Other applications' windows as the window manager reports them (EWMH): X has no window
// threads, so a window stands for its own thread; the program's windows are X windows too.
class X11ForegroundWindows final : public TopLevelWindowsBase {
  public:
    explicit X11ForegroundWindows(X11Connection x) : x_(std::move(x)) {}

    WindowHandle foreground_window() const override {
        std::lock_guard lock(x_.mutex());
        const auto active = long_property(x_, x_.root(), x_.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
        return active && !active->empty() ? (*active)[0] : 0;
    }

    std::optional<std::uint32_t> window_process(WindowHandle window) const override {
        std::lock_guard lock(x_.mutex());
        const auto pid = long_property(x_, window, x_.atom("_NET_WM_PID"), XA_CARDINAL);
        if (!pid || pid->empty()) return std::nullopt;
        return static_cast<std::uint32_t>((*pid)[0]);
    }

    bool is_window(WindowHandle window) const override {
        if (window == 0) return false;
        std::lock_guard lock(x_.mutex());
        X11ErrorTrap trap(x_.display());
        XWindowAttributes attributes;
        const Status ok = XGetWindowAttributes(x_.display(), window, &attributes);
        return ok != 0 && !trap.sync();
    }

    std::optional<std::u16string> window_class(WindowHandle window,
                                               std::size_t max_units) const override {
        std::lock_guard lock(x_.mutex());
        const auto names = text_property(x_, window, XA_WM_CLASS, XA_STRING);
        if (!names) return std::nullopt;
        // "instance\0Class\0": the class is the second name.
        const auto first_end = names->find('\0');
        if (first_end == std::string::npos) return utf16_prefix(*names, max_units);
        std::string class_name = names->substr(first_end + 1);
        if (const auto end = class_name.find('\0'); end != std::string::npos) class_name.resize(end);
        return utf16_prefix(class_name, max_units);
    }

    std::optional<std::u16string> window_title(WindowHandle window,
                                               std::size_t max_units) const override {
        std::lock_guard lock(x_.mutex());
        if (auto title = text_property(x_, window, x_.atom("_NET_WM_NAME"), x_.atom("UTF8_STRING"))) {
            return utf16_prefix(*title, max_units);
        }
        if (auto title = text_property(x_, window, XA_WM_NAME, XA_STRING)) {
            return utf16_prefix(*title, max_units);
        }
        return std::nullopt;
    }

    std::vector<TopLevelWindow> top_level_windows() const override {
        std::vector<TopLevelWindow> out;
        std::lock_guard lock(x_.mutex());
        const auto stack =
            long_property(x_, x_.root(), x_.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
        if (!stack) return out;
        for (auto it = stack->rbegin(); it != stack->rend(); ++it) {  // front first
            TopLevelWindow entry;
            entry.window = *it;
            if (auto pid = long_property(x_, *it, x_.atom("_NET_WM_PID"), XA_CARDINAL);
                pid && !pid->empty()) {
                entry.pid = static_cast<std::uint32_t>((*pid)[0]);
            }
            X11ErrorTrap trap(x_.display());
            XWindowAttributes attributes;
            entry.visible = XGetWindowAttributes(x_.display(), *it, &attributes) != 0 &&
                            !trap.sync() && attributes.map_state == IsViewable;
            out.push_back(entry);
        }
        return out;
    }

    bool set_foreground_window(WindowHandle window) override {
        if (!is_window(window)) return false;
        send_to_window_manager(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
        return true;
    }

    bool is_minimized(WindowHandle window) const override {
        std::lock_guard lock(x_.mutex());
        const auto state = long_property(x_, window, x_.atom("_NET_WM_STATE"), XA_ATOM);
        const Atom hidden = x_.atom("_NET_WM_STATE_HIDDEN");
        return state && std::ranges::find(*state, hidden) != state->end();
    }

    void restore_window(WindowHandle window) override { (void)set_foreground_window(window); }

  private:
    void send_to_window_manager(WindowHandle window, const char* message,
                                std::initializer_list<long> data) {
        std::lock_guard lock(x_.mutex());
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = x_.atom(message);
        event.xclient.format = 32;
        int i = 0;
        for (long value : data) event.xclient.data.l[i++] = value;
        X11ErrorTrap trap(x_.display());
        XSendEvent(x_.display(), x_.root(), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        trap.sync();
    }

    X11Connection x_;
};

}  // namespace

std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_x11_foreground_windows() {
    auto x = X11Connection::open();
    if (!x) return std::unexpected(x.error());
    return std::make_unique<X11ForegroundWindows>(std::move(*x));
}

}  // namespace mt::platform::linux_impl
