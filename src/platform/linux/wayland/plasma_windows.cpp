#include "plasma-window-management-client-protocol.h"
#include "platform/linux/process_facts.h"
#include "platform/linux/top_level_windows_base.h"
#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/wayland/wayland_desktop.h"

#include <algorithm>
#include <list>

namespace mt::platform::linux_impl {
namespace {

// The newest version whose events the handlers below all take.
constexpr std::uint32_t kManagerVersion = 16;

// One application window as KWin lists it. Handles are numbers of the program's own, never
// reused while it runs. KWin tells each fact as it changes; the window is listed once its
// first facts are all told.
struct PlasmaWindow {
    WindowHandle window = 0;
    org_kde_plasma_window* handle = nullptr;
    std::string title;
    std::string app_id;
    std::uint32_t pid = 0;
    bool active = false;
    bool minimized = false;
    bool told = false;  // its initial state is complete
};

// Other applications' windows through KWin's plasma window-management protocol.
class PlasmaWindows final : public TopLevelWindowsBase {
  public:
    PlasmaWindows(std::unique_ptr<WaylandConnection> connection,
                  org_kde_plasma_window_management* manager)
        : connection_(std::move(connection)), manager_(manager) {
        static const org_kde_plasma_window_management_listener listener = {
            .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
            .window = &PlasmaWindows::listed_by_number,
            .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
            .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*,
                                              const char*) {},
            .window_with_uuid = &PlasmaWindows::listed_by_uuid,
        };
        org_kde_plasma_window_management_add_listener(manager_, &listener, this);
    }

    bool start() { return connection_->start(); }

    ~PlasmaWindows() override {
        std::lock_guard lock(connection_->mutex());
        for (auto& window : windows_) org_kde_plasma_window_destroy(window.handle);
        org_kde_plasma_window_management_destroy(manager_);
        connection_->flush();
    }

    WindowHandle foreground_window() const override {
        std::lock_guard lock(connection_->mutex());
        for (const auto& window : windows_) {
            if (window.told && window.active) return window.window;
        }
        return 0;
    }

    std::optional<std::uint32_t> window_process(WindowHandle window) const override {
        std::string app_id;
        {
            std::lock_guard lock(connection_->mutex());
            const PlasmaWindow* found = find(window);
            if (found == nullptr) return std::nullopt;
            if (found->pid != 0) return found->pid;
            app_id = found->app_id;
        }
        // A window KWin could not trace to a process: matched by its application id.
        return process_of_application(app_id);
    }

    bool is_window(WindowHandle window) const override {
        std::lock_guard lock(connection_->mutex());
        return find(window) != nullptr;
    }

    std::optional<std::u16string> window_class(WindowHandle window,
                                               std::size_t max_units) const override {
        std::lock_guard lock(connection_->mutex());
        const PlasmaWindow* found = find(window);
        if (found == nullptr) return std::nullopt;
        return utf16_prefix(found->app_id, max_units);
    }

    std::optional<std::u16string> window_title(WindowHandle window,
                                               std::size_t max_units) const override {
        std::lock_guard lock(connection_->mutex());
        const PlasmaWindow* found = find(window);
        if (found == nullptr) return std::nullopt;
        return utf16_prefix(found->title, max_units);
    }

    std::vector<TopLevelWindow> top_level_windows() const override {
        std::lock_guard lock(connection_->mutex());
        std::vector<TopLevelWindow> out;
        for (const auto& window : windows_) {
            if (window.told) out.push_back({window.window, window.pid, !window.minimized, false});
        }
        return out;
    }

    bool set_foreground_window(WindowHandle window) override {
        return ask_state(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                         ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    }

    bool is_minimized(WindowHandle window) const override {
        std::lock_guard lock(connection_->mutex());
        const PlasmaWindow* found = find(window);
        return found != nullptr && found->minimized;
    }

    void restore_window(WindowHandle window) override {
        (void)ask_state(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED, 0);
        (void)set_foreground_window(window);
    }

  private:
    bool ask_state(WindowHandle window, std::uint32_t flags, std::uint32_t state) {
        std::lock_guard lock(connection_->mutex());
        const PlasmaWindow* found = find(window);
        if (found == nullptr) return false;
        org_kde_plasma_window_set_state(found->handle, flags, state);
        connection_->flush();
        return true;
    }

    // Under the connection's mutex: listed windows only.
    PlasmaWindow* find(WindowHandle window) const {
        for (auto& candidate : windows_) {
            if (candidate.told && candidate.window == window) return &candidate;
        }
        return nullptr;
    }

    // Event handlers, on the connection's thread under its mutex.
    static void listed_by_number(void* self, org_kde_plasma_window_management* manager,
                                 std::uint32_t id) {
        // From version 13 on, each window comes again with its uuid.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(manager)) >=
            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION) {
            return;
        }
        static_cast<PlasmaWindows*>(self)->follow(
            org_kde_plasma_window_management_get_window(manager, id));
    }

    static void listed_by_uuid(void* self, org_kde_plasma_window_management* manager, std::uint32_t,
                               const char* uuid) {
        static_cast<PlasmaWindows*>(self)->follow(
            org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
    }

    void follow(org_kde_plasma_window* handle) {
        PlasmaWindow& window = windows_.emplace_back();
        window.window = next_window_++;
        window.handle = handle;
        static const org_kde_plasma_window_listener listener = {
            .title_changed =
                [](void* self, org_kde_plasma_window* handle, const char* title) {
                    with(self, handle, [&](PlasmaWindow& w) { w.title = title; });
                },
            .app_id_changed =
                [](void* self, org_kde_plasma_window* handle, const char* id) {
                    with(self, handle, [&](PlasmaWindow& w) { w.app_id = id; });
                },
            .state_changed = &PlasmaWindows::state_told,
            .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
            .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
            .unmapped = &PlasmaWindows::unmapped,
            .initial_state =
                [](void* self, org_kde_plasma_window* handle) {
                    with(self, handle, [&](PlasmaWindow& w) { w.told = true; });
                },
            .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
            .geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t,
                           std::uint32_t) {},
            .icon_changed = [](void*, org_kde_plasma_window*) {},
            .pid_changed =
                [](void* self, org_kde_plasma_window* handle, std::uint32_t pid) {
                    with(self, handle, [&](PlasmaWindow& w) { w.pid = pid; });
                },
            .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
            .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
            .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
            .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
            .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
            .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
        };
        org_kde_plasma_window_add_listener(handle, &listener, this);
    }

    template <class F>
    static void with(void* self, org_kde_plasma_window* handle, F&& change) {
        auto& me = *static_cast<PlasmaWindows*>(self);
        for (auto& window : me.windows_) {
            if (window.handle == handle) return change(window);
        }
    }

    static void state_told(void* self, org_kde_plasma_window* handle, std::uint32_t flags) {
        auto& me = *static_cast<PlasmaWindows*>(self);
        const auto window = std::find_if(me.windows_.begin(), me.windows_.end(),
                                         [&](const PlasmaWindow& w) { return w.handle == handle; });
        if (window == me.windows_.end()) return;
        window->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
        window->minimized = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) != 0;
        // The list runs front first: the window activated last leads.
        if (window->active) me.windows_.splice(me.windows_.begin(), me.windows_, window);
    }

    static void unmapped(void* self, org_kde_plasma_window* handle) {
        auto& me = *static_cast<PlasmaWindows*>(self);
        org_kde_plasma_window_destroy(handle);
        me.windows_.remove_if([&](const PlasmaWindow& w) { return w.handle == handle; });
    }

    std::unique_ptr<WaylandConnection> connection_;
    org_kde_plasma_window_management* manager_ = nullptr;
    // Under the connection's mutex; front first.
    mutable std::list<PlasmaWindow> windows_;
    WindowHandle next_window_ = 1;
};

}  // namespace

std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_plasma_windows() {
    auto connection = WaylandConnection::open();
    if (!connection) return std::unexpected(connection.error());
    auto* manager = static_cast<org_kde_plasma_window_management*>(
        (*connection)->bind(org_kde_plasma_window_management_interface, kManagerVersion));
    if (manager == nullptr) {
        return std::unexpected(
            std::string("The compositor does not tell which application is in front (no plasma "
                        "window-management protocol)."));
    }
    auto windows = std::make_unique<PlasmaWindows>(std::move(*connection), manager);
    if (!windows->start()) {
        return std::unexpected(std::string("The compositor did not list its windows."));
    }
    return windows;
}

}  // namespace mt::platform::linux_impl
