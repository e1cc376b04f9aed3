#include "platform/linux/gtk/gdk_monitor_info.h"
#include "platform/linux/gtk/gtk_desktop.h"
#include "platform/linux/gtk/gtk_thread.h"

namespace mt::platform::linux_impl {

namespace {

PhysicalRect physical(const GdkRectangle& r, int scale) {
    return {r.x * scale, r.y * scale, static_cast<std::uint32_t>(std::max(0, r.width * scale)),
            static_cast<std::uint32_t>(std::max(0, r.height * scale))};
}

class GdkMonitors final : public Monitors {
  public:
    explicit GdkMonitors(EventLoop& loop) : loop_(loop) {}

    std::vector<MonitorInfo> list() const override {
        return on_gtk([] {
            std::vector<MonitorInfo> out;
            GdkDisplay* display = gdk_display_get_default();
            const int count = gdk_display_get_n_monitors(display);
            for (int i = 0; i < count; ++i) {
                out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
            }
            return out;
        }).value_or(std::vector<MonitorInfo>{});
    }

    std::optional<MonitorInfo> primary() const override {
        return on_gtk([]() -> std::optional<MonitorInfo> {
                   GdkDisplay* display = gdk_display_get_default();
                   GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
                   // Without a primary, the monitor that holds the desktop origin.
                   if (monitor == nullptr) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
                   if (monitor == nullptr) return std::nullopt;
                   return monitor_info(monitor);
               })
            .value_or(std::nullopt);
    }

    std::optional<PhysicalPosition> cursor_position() const override {
        return on_gtk([]() -> std::optional<PhysicalPosition> {
                   GdkDisplay* display = gdk_display_get_default();
                   GdkSeat* seat = gdk_display_get_default_seat(display);
                   GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
                   if (pointer == nullptr) return std::nullopt;
                   int x = 0;
                   int y = 0;
                   gdk_device_get_position(pointer, nullptr, &x, &y);
                   GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
                   const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
                   return PhysicalPosition{x * scale, y * scale};
               })
            .value_or(std::nullopt);
    }

  private:
    // GDK answers on its own thread only.
    template <class F>
    auto on_gtk(F&& read) const -> std::expected<std::invoke_result_t<F&>, std::string> {
        if (on_gtk_thread()) return read();
        return loop_.post_and_wait(std::forward<F>(read));
    }

    EventLoop& loop_;
};

}  // namespace

MonitorInfo monitor_info(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle full;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &full);
    gdk_monitor_get_workarea(monitor, &work);
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    info.full = physical(full, scale);
    info.work_area = physical(work, scale);
    info.scale = scale;
    return info;
}

std::unique_ptr<Monitors> make_gdk_monitors(EventLoop& loop) {
    return std::make_unique<GdkMonitors>(loop);
}

}  // namespace mt::platform::linux_impl
