#include "platform/sim/desktop_windows.h"

#include <algorithm>
#include <cmath>

namespace mt::platform::sim {
namespace {

std::uint32_t scaled(double logical, double scale) {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(logical * scale)));
}

double effective(double scale) { return scale > 0 && scale <= 16 ? scale : 1.0; }

// The frame the sim draws around a decorated window, in logical pixels.
constexpr double kFrameWidth = 16;
constexpr double kFrameHeight = 39;

}  // namespace

SimWindows::SimWindows(const SimMonitors& monitors) : monitors_(monitors) {}

bool SimWindows::take_failure(std::string& error) const {
    if (!next_failure_) return false;
    error = std::move(*next_failure_);
    next_failure_.reset();
    return true;
}

WindowResult<SimWindows::Window*> SimWindows::find(std::string_view label) {
    std::string error;
    if (take_failure(error)) return std::unexpected(error);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(std::string(kWindowNotFound));
    return &it->second;
}

WindowResult<const SimWindows::Window*> SimWindows::find(std::string_view label) const {
    std::string error;
    if (take_failure(error)) return std::unexpected(error);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(std::string(kWindowNotFound));
    return &it->second;
}

template <class F>
WindowResult<void> SimWindows::update(std::string_view label, F&& change) {
    std::lock_guard lock(mutex_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    change(**w);
    return {};
}

template <class F>
auto SimWindows::query(std::string_view label, F&& read) const
    -> WindowResult<decltype(read(std::declval<const Window&>()))> {
    std::lock_guard lock(mutex_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return read(**w);
}

double SimWindows::scale_at(PhysicalPosition position) const {
    if (auto m = monitors_.at(position)) return m->scale;
    if (auto p = monitors_.primary()) return p->scale;
    return 1.0;
}

WindowResult<void> SimWindows::create(const WindowSpec& definition) {
    std::lock_guard lock(mutex_);
    std::string error;
    if (take_failure(error)) return std::unexpected(error);
    if (windows_.contains(definition.label)) {
        return std::unexpected("A window labelled '" + definition.label + "' already exists.");
    }
    Window w;
    w.definition = definition;
    w.visible = definition.visible;
    w.focused = definition.visible && definition.focus;
    w.always_on_top = definition.always_on_top;
    w.shadow = definition.shadow;
    w.maximized = definition.maximized;
    auto screen = monitors_.primary().value_or(default_sim_monitor());
    double s = effective(screen.scale);
    if (definition.position) {
        PhysicalPosition at{static_cast<std::int32_t>(std::lround(definition.position->x * s)),
                            static_cast<std::int32_t>(std::lround(definition.position->y * s))};
        if (auto m = monitors_.at(at)) screen = *m;
        s = effective(screen.scale);
        w.outer_position = at;
    }
    w.inner_size = {scaled(definition.inner_size.width, s), scaled(definition.inner_size.height, s)};
    if (definition.decorations) w.frame = {scaled(kFrameWidth, s), scaled(kFrameHeight, s)};
    if (!definition.position) {
        // Centred on the work area, like most desktops place a new window.
        auto outer_w = std::int64_t{w.inner_size.width} + w.frame.width;
        auto outer_h = std::int64_t{w.inner_size.height} + w.frame.height;
        w.outer_position = {
            static_cast<std::int32_t>(screen.work_area.x + (screen.work_area.width - outer_w) / 2),
            static_cast<std::int32_t>(screen.work_area.y +
                                      (screen.work_area.height - outer_h) / 2)};
    }
    if (w.focused) {
        for (auto& [_, other] : windows_) other.focused = false;
    }
    windows_.emplace(definition.label, std::move(w));
    return {};
}

bool SimWindows::exists(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

std::vector<std::string> SimWindows::labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

WindowResult<void> SimWindows::show(std::string_view label) {
    return update(label, [&](Window& w) { w.visible = true; });
}

WindowResult<void> SimWindows::hide(std::string_view label) {
    return update(label, [&](Window& w) {
        w.visible = false;
        w.focused = false;
    });
}

WindowResult<void> SimWindows::focus(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    for (auto& [_, other] : windows_) other.focused = false;
    (*w)->focused = (*w)->visible;
    return {};
}

WindowResult<void> SimWindows::unminimize(std::string_view label) {
    return update(label, [&](Window& w) { w.minimized = false; });
}

WindowResult<void> SimWindows::minimize(std::string_view label) {
    return update(label, [&](Window& w) {
        w.minimized = true;
        w.focused = false;
    });
}

WindowResult<void> SimWindows::maximize(std::string_view label) {
    return update(label, [&](Window& w) { w.maximized = true; });
}

WindowResult<void> SimWindows::center(std::string_view label) {
    PhysicalPosition at;
    {
        std::lock_guard lock(mutex_);
        auto w = find(label);
        if (!w) return std::unexpected(w.error());
        auto& win = **w;
        auto screen = monitors_.at(win.outer_position)
                          .value_or(monitors_.primary().value_or(default_sim_monitor()));
        auto outer_w = std::int64_t{win.inner_size.width} + win.frame.width;
        auto outer_h = std::int64_t{win.inner_size.height} + win.frame.height;
        at = {
            static_cast<std::int32_t>(screen.work_area.x + (screen.work_area.width - outer_w) / 2),
            static_cast<std::int32_t>(screen.work_area.y +
                                      (screen.work_area.height - outer_h) / 2)};
        if (at == win.outer_position) return {};
        win.outer_position = at;
    }
    deliver({std::string(label), WindowEventKind::Moved, at, {}});
    return {};
}

WindowResult<void> SimWindows::set_always_on_top(std::string_view label, bool on) {
    return update(label, [&](Window& w) { w.always_on_top = on; });
}

WindowResult<void> SimWindows::set_shadow(std::string_view label, bool on) {
    return update(label, [&](Window& w) { w.shadow = on; });
}

WindowResult<void> SimWindows::set_outer_position(std::string_view label,
                                                  PhysicalPosition position) {
    {
        std::lock_guard lock(mutex_);
        auto w = find(label);
        if (!w) return std::unexpected(w.error());
        if ((*w)->outer_position == position) return {};
        (*w)->outer_position = position;
    }
    deliver({std::string(label), WindowEventKind::Moved, position, {}});
    return {};
}

WindowResult<void> SimWindows::set_inner_size(std::string_view label, PhysicalSize size) {
    {
        std::lock_guard lock(mutex_);
        auto w = find(label);
        if (!w) return std::unexpected(w.error());
        if ((*w)->inner_size == size) return {};
        (*w)->inner_size = size;
    }
    deliver({std::string(label), WindowEventKind::Resized, {}, size});
    return {};
}

WindowResult<void> SimWindows::start_dragging(std::string_view label) {
    return update(label, [](Window& w) { ++w.drags_started; });
}

WindowResult<bool> SimWindows::is_visible(std::string_view label) const {
    return query(label, [](const Window& w) { return w.visible; });
}

WindowResult<bool> SimWindows::is_focused(std::string_view label) const {
    return query(label, [](const Window& w) { return w.focused; });
}

WindowResult<bool> SimWindows::is_minimized(std::string_view label) const {
    return query(label, [](const Window& w) { return w.minimized; });
}

WindowResult<bool> SimWindows::is_maximized(std::string_view label) const {
    return query(label, [](const Window& w) { return w.maximized; });
}

WindowResult<bool> SimWindows::is_fullscreen(std::string_view label) const {
    return query(label, [](const Window& w) { return w.fullscreen; });
}

WindowResult<PhysicalPosition> SimWindows::outer_position(std::string_view label) const {
    return query(label, [](const Window& w) { return w.outer_position; });
}

WindowResult<PhysicalSize> SimWindows::inner_size(std::string_view label) const {
    return query(label, [](const Window& w) { return w.inner_size; });
}

WindowResult<PhysicalSize> SimWindows::outer_size(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    const auto& win = **w;
    return PhysicalSize{win.inner_size.width + win.frame.width,
                        win.inner_size.height + win.frame.height};
}

WindowResult<double> SimWindows::scale_factor(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return scale_at((*w)->outer_position);
}

WindowResult<std::optional<MonitorInfo>> SimWindows::current_monitor(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    const auto& win = **w;
    // The monitor under the window's centre, else under its top-left corner.
    PhysicalPosition centre{
        static_cast<std::int32_t>(win.outer_position.x +
                                  (win.inner_size.width + win.frame.width) / 2),
        static_cast<std::int32_t>(win.outer_position.y +
                                  (win.inner_size.height + win.frame.height) / 2)};
    if (auto m = monitors_.at(centre)) return m;
    return monitors_.at(win.outer_position);
}

WindowResult<void> SimWindows::call_page_function(std::string_view label, std::string_view name,
                                                  const nlohmann::json& args) {
    PageChannel* pages = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto w = find(label);
        if (!w) return std::unexpected(w.error());
        (*w)->page_calls.push_back({std::string(label), std::string(name), args});
        pages = pages_;
    }
    if (pages) return pages->call_page_function(label, name, args);
    return {};
}

void SimWindows::set_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void SimWindows::attach_pages(PageChannel* pages) {
    std::lock_guard lock(mutex_);
    pages_ = pages;
}

WindowResult<void> SimWindows::set_permission_handler(std::string_view label,
                                                      WebPermissionHandler handler) {
    {
        std::lock_guard lock(mutex_);
        if (permission_refusal_) return std::unexpected(*permission_refusal_);
    }
    return update(label, [&](Window& w) { w.permissions = std::move(handler); });
}

void SimWindows::refuse_permission_handlers(std::string error) {
    std::lock_guard lock(mutex_);
    permission_refusal_ = std::move(error);
}

std::optional<bool> SimWindows::page_asks_permission(std::string_view label, WebPermission kind,
                                                     std::string_view uri) const {
    WebPermissionHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto w = find(label);
        if (!w || !(*w)->permissions) return std::nullopt;
        handler = (*w)->permissions;
    }
    return handler(kind, uri);
}

std::optional<WindowSpec> SimWindows::spec_of(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.definition;
}

bool SimWindows::always_on_top(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.always_on_top;
}

bool SimWindows::has_shadow(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.shadow;
}

int SimWindows::drags_started(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? 0 : it->second.drags_started;
}

std::vector<PageFunctionCall> SimWindows::page_calls(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return {};
    return it->second.page_calls;
}

void SimWindows::deliver(const WindowEvent& event) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    // Outside the lock: the handler calls back into the windows.
    if (handler) handler(event);
}

void SimWindows::user_move(std::string_view label, PhysicalPosition position) {
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        it->second.outer_position = position;
    }
    deliver({std::string(label), WindowEventKind::Moved, position, {}});
}

void SimWindows::user_resize(std::string_view label, PhysicalSize inner) {
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        it->second.inner_size = inner;
    }
    deliver({std::string(label), WindowEventKind::Resized, {}, inner});
}

void SimWindows::user_set_focus(std::string_view label, bool focused) {
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        if (focused) {
            for (auto& [_, other] : windows_) other.focused = false;
        }
        it->second.focused = focused;
    }
    deliver({std::string(label),
             focused ? WindowEventKind::Focused : WindowEventKind::Unfocused,
             {},
             {}});
}

void SimWindows::user_close(std::string_view label) {
    if (!exists(label)) return;
    WindowEventHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    bool prevented =
        handler && handler({std::string(label), WindowEventKind::CloseRequested, {}, {}});
    if (prevented) return;
    std::lock_guard lock(mutex_);
    windows_.erase(std::string(label));
}

void SimWindows::user_set_fullscreen(std::string_view label, bool on) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end()) it->second.fullscreen = on;
}

void SimWindows::user_drag_files(std::string_view label, WindowEventKind kind,
                                 std::vector<std::string> paths, PhysicalPosition pointer) {
    if (!exists(label)) return;
    WindowEvent event{std::string(label), kind, pointer, {}, std::move(paths)};
    deliver(event);
}

void SimWindows::fail_next_operation(std::string error) {
    std::lock_guard lock(mutex_);
    next_failure_ = std::move(error);
}

}  // namespace mt::platform::sim
