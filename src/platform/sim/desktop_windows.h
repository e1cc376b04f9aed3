#pragma once
// Windows that exist only as records: what the program did to them can be read back, and the
// user's moves, resizes, focus changes and close clicks can be acted out.

#include "platform/desktop_windows.h"
#include "platform/sim/monitors.h"

#include <map>
#include <mutex>

namespace mt::platform::sim {

struct PageFunctionCall {
    std::string label;
    std::string name;
    nlohmann::json args;
};

class SimWindows final : public DesktopWindows {
  public:
    explicit SimWindows(const SimMonitors& monitors);

    WindowResult<void> create(const WindowSpec& definition) override;
    bool exists(std::string_view label) const override;
    std::vector<std::string> labels() const override;

    WindowResult<void> show(std::string_view label) override;
    WindowResult<void> hide(std::string_view label) override;
    WindowResult<void> focus(std::string_view label) override;
    WindowResult<void> unminimize(std::string_view label) override;
    WindowResult<void> minimize(std::string_view label) override;
    WindowResult<void> maximize(std::string_view label) override;
    WindowResult<void> center(std::string_view label) override;
    WindowResult<void> set_always_on_top(std::string_view label, bool on) override;
    WindowResult<void> set_shadow(std::string_view label, bool on) override;
    WindowResult<void> set_outer_position(std::string_view label,
                                          PhysicalPosition position) override;
    WindowResult<void> set_inner_size(std::string_view label, PhysicalSize size) override;
    WindowResult<void> start_dragging(std::string_view label) override;

    WindowResult<bool> is_visible(std::string_view label) const override;
    WindowResult<bool> is_focused(std::string_view label) const override;
    WindowResult<bool> is_minimized(std::string_view label) const override;
    WindowResult<bool> is_maximized(std::string_view label) const override;
    WindowResult<bool> is_fullscreen(std::string_view label) const override;
    WindowResult<PhysicalPosition> outer_position(std::string_view label) const override;
    WindowResult<PhysicalSize> inner_size(std::string_view label) const override;
    WindowResult<PhysicalSize> outer_size(std::string_view label) const override;
    WindowResult<double> scale_factor(std::string_view label) const override;
    WindowResult<std::optional<MonitorInfo>> current_monitor(std::string_view label) const override;

    WindowResult<void> call_page_function(std::string_view label, std::string_view name,
                                          const nlohmann::json& args) override;

    void set_event_handler(WindowEventHandler handler) override;
    void attach_pages(PageChannel* pages) override;
    WindowResult<void> set_permission_handler(std::string_view label,
                                              WebPermissionHandler handler) override;

    // What a test reads back.
    std::optional<WindowSpec> spec_of(std::string_view label) const;
    bool always_on_top(std::string_view label) const;
    bool has_shadow(std::string_view label) const;
    int drags_started(std::string_view label) const;
    std::vector<PageFunctionCall> page_calls(std::string_view label) const;
    // A page of the window asks for `kind`: the handler's answer, none when the window has no
    // handler (the web view's own handling).
    std::optional<bool> page_asks_permission(std::string_view label, WebPermission kind,
                                             std::string_view uri) const;

    // The user's actions. Each goes through the event handler as the real desktop would send it.
    void user_move(std::string_view label, PhysicalPosition position);
    void user_resize(std::string_view label, PhysicalSize inner);
    void user_set_focus(std::string_view label, bool focused);
    // Closes the window unless the handler prevents it.
    void user_close(std::string_view label);
    void user_set_fullscreen(std::string_view label, bool on);
    // Files dragged over the window: enter with `paths`, then a drop of them, or a leave.
    void user_drag_files(std::string_view label, WindowEventKind kind,
                         std::vector<std::string> paths = {}, PhysicalPosition pointer = {});

    // Makes every later set_permission_handler fail with `error` (a desktop whose windows give
    // no web view).
    void refuse_permission_handlers(std::string error);
    // Makes the next operation on any window fail with `error` (then works again).
    void fail_next_operation(std::string error);

  private:
    struct Window {
        WindowSpec definition;
        bool visible = false;
        bool focused = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
        bool always_on_top = false;
        bool shadow = true;
        int drags_started = 0;
        PhysicalPosition outer_position;
        PhysicalSize inner_size;
        PhysicalSize frame;
        std::vector<PageFunctionCall> page_calls;
        WebPermissionHandler permissions;
    };

    WindowResult<Window*> find(std::string_view label);
    WindowResult<const Window*> find(std::string_view label) const;
    // Runs `change` on the window under the lock, or answers why there is none.
    template <class F>
    WindowResult<void> update(std::string_view label, F&& change);
    template <class F>
    auto query(std::string_view label, F&& read) const
        -> WindowResult<decltype(read(std::declval<const Window&>()))>;
    double scale_at(PhysicalPosition position) const;
    void deliver(const WindowEvent& event);
    bool take_failure(std::string& error) const;

    const SimMonitors& monitors_;
    mutable std::mutex mutex_;
    std::map<std::string, Window, std::less<>> windows_;
    WindowEventHandler handler_;
    PageChannel* pages_ = nullptr;
    mutable std::optional<std::string> next_failure_;
    std::optional<std::string> permission_refusal_;
};

}  // namespace mt::platform::sim
