#include "platform/linux/xwayland_routes.h"

#include "platform/linux/top_level_windows_base.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11_display_loss.h"

namespace mt::platform::linux_impl {
namespace {

// The one test of which road serves: an X window is in front when the X server names one as
// active. The compositor's window manager for XWayland clears the name when a Wayland window
// takes the focus; the compositor's own list cannot tell, as it names an X window by its class
// just as it names a Wayland one by its application id.
class FrontWindowRoad {
  public:
    explicit FrontWindowRoad(std::unique_ptr<ForegroundWindows> x_windows)
        : x_windows_(std::move(x_windows)) {}

    // 0 when the window in front is not an X one.
    WindowHandle x_window_in_front() const { return x_windows_->foreground_window(); }
    ForegroundWindows& x_windows() const { return *x_windows_; }

  private:
    std::unique_ptr<ForegroundWindows> x_windows_;
};

// X window ids fit in 32 bits and the compositor's window numbers count up from 1: the X ones
// carry this bit, so that the two never meet.
constexpr WindowHandle kXWindowBit = WindowHandle{1} << 32;

bool is_x_handle(WindowHandle window) { return (window & kXWindowBit) != 0; }

class FrontRoutedWindows final : public TopLevelWindowsBase {
  public:
    FrontRoutedWindows(std::shared_ptr<const FrontWindowRoad> road,
                       std::unique_ptr<ForegroundWindows> wayland)
        : road_(std::move(road)), wayland_(std::move(wayland)) {}

    WindowHandle foreground_window() const override {
        const WindowHandle x = road_->x_window_in_front();
        return x != 0 ? x | kXWindowBit : wayland_->foreground_window();
    }

    std::optional<std::uint32_t> window_process(WindowHandle window) const override {
        return side(window).window_process(own(window));
    }
    bool is_window(WindowHandle window) const override {
        return side(window).is_window(own(window));
    }
    std::optional<std::u16string> window_class(WindowHandle window,
                                               std::size_t max_units) const override {
        return side(window).window_class(own(window), max_units);
    }
    std::optional<std::u16string> window_title(WindowHandle window,
                                               std::size_t max_units) const override {
        return side(window).window_title(own(window), max_units);
    }
    bool set_foreground_window(WindowHandle window) override {
        return side(window).set_foreground_window(own(window));
    }
    bool is_minimized(WindowHandle window) const override {
        return side(window).is_minimized(own(window));
    }
    void restore_window(WindowHandle window) override { side(window).restore_window(own(window)); }

    // The compositor lists the X windows too, under its own numbers: those entries stand for
    // the same windows and bring them to the front as well. The side in front comes first.
    std::vector<TopLevelWindow> top_level_windows() const override {
        std::vector<TopLevelWindow> x = road_->x_windows().top_level_windows();
        for (auto& entry : x) entry.window |= kXWindowBit;
        std::vector<TopLevelWindow> wayland = wayland_->top_level_windows();
        const bool x_first = road_->x_window_in_front() != 0;
        std::vector<TopLevelWindow>& out = x_first ? x : wayland;
        const std::vector<TopLevelWindow>& rest = x_first ? wayland : x;
        out.insert(out.end(), rest.begin(), rest.end());
        return std::move(out);
    }

  private:
    ForegroundWindows& side(WindowHandle window) const {
        return is_x_handle(window) ? road_->x_windows() : *wayland_;
    }
    static WindowHandle own(WindowHandle window) { return window & ~kXWindowBit; }

    std::shared_ptr<const FrontWindowRoad> road_;
    std::unique_ptr<ForegroundWindows> wayland_;
};

class FrontRoutedInput final : public SyntheticInput {
  public:
    FrontRoutedInput(std::shared_ptr<const FrontWindowRoad> road,
                     std::unique_ptr<SyntheticInput> wayland, std::unique_ptr<SyntheticInput> xtest)
        : road_(std::move(road)), wayland_(std::move(wayland)), xtest_(std::move(xtest)) {}

    std::size_t send(std::span<const SyntheticKey> batch, std::uint64_t tag) override {
        return by_front().send(batch, tag);
    }
    KeyForChar key_for_char(char16_t unit) const override { return by_front().key_for_char(unit); }
    std::uint16_t scan_code_for_key(std::uint16_t virtual_key) const override {
        return by_front().scan_code_for_key(virtual_key);
    }
    bool sends_shortcuts() const override { return by_front().sends_shortcuts(); }

  private:
    SyntheticInput& by_front() const {
        return road_->x_window_in_front() != 0 ? *xtest_ : *wayland_;
    }

    std::shared_ptr<const FrontWindowRoad> road_;
    std::unique_ptr<SyntheticInput> wayland_;
    std::unique_ptr<SyntheticInput> xtest_;
};

}  // namespace

std::expected<void, std::string> route_x_windows_through_x(Platform& p) {
    // XWayland may go while the program runs (the compositor restarts it): the X answers then
    // name no X window in front, and everything goes the Wayland way.
    outlive_display_loss();
    auto xtest = make_xtest_synthetic_input();
    if (!xtest) return std::unexpected(xtest.error());
    auto x_windows = make_x11_foreground_windows();
    if (!x_windows) return std::unexpected(x_windows.error());
    auto road = std::make_shared<const FrontWindowRoad>(std::move(*x_windows));
    p.synthetic_input =
        std::make_unique<FrontRoutedInput>(road, std::move(p.synthetic_input), std::move(*xtest));
    p.foreground = std::make_unique<FrontRoutedWindows>(road, std::move(p.foreground));
    return {};
}

}  // namespace mt::platform::linux_impl
