#include "plasma-window-management-client-protocol.h"
#include "platform/linux/wayland/listed_windows.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace mt::platform::linux_impl {
namespace {

// The newest version whose events the handlers below all take.
constexpr std::uint32_t kManagerVersion = 16;

// KWin tells each fact as it changes; the window is listed once its first facts are all told.
struct PlasmaWindow : ListedWindow {
    org_kde_plasma_window* handle = nullptr;
};

// Other applications' windows through KWin's plasma window-management protocol, which KWin
// offers only to a program whose desktop entry asks for it. KWin names each window's process;
// a window it could not trace to one is matched by its application id.
class PlasmaWindows final : public ListedWindows<PlasmaWindow> {
  public:
    PlasmaWindows(std::unique_ptr<WaylandConnection> connection,
                  org_kde_plasma_window_management* manager)
        : ListedWindows(std::move(connection)), manager_(manager) {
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

    ~PlasmaWindows() override {
        std::lock_guard lock(connection_->mutex());
        for (auto& window : windows_) org_kde_plasma_window_destroy(window.handle);
        org_kde_plasma_window_management_destroy(manager_);
        connection_->flush();
    }

    bool set_foreground_window(WindowHandle window) override {
        return ask_state(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                         ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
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

    // Event handlers, on the connection's thread under its mutex.
    static void listed_by_number(void* self, org_kde_plasma_window_management* manager,
                                 std::uint32_t id) {
        // From version 13 on, each window comes again with its uuid.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(manager)) >=
            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION) {
            return;
        }
        static_cast<PlasmaWindows*>(self)->listen(
            org_kde_plasma_window_management_get_window(manager, id));
    }

    static void listed_by_uuid(void* self, org_kde_plasma_window_management* manager, std::uint32_t,
                               const char* uuid) {
        static_cast<PlasmaWindows*>(self)->listen(
            org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
    }

    template <class F>
    static void with(void* self, org_kde_plasma_window* handle, F&& change) {
        static_cast<PlasmaWindows*>(self)->ListedWindows::with(handle, std::forward<F>(change));
    }

    void listen(org_kde_plasma_window* added) {
        follow(added).listed = false;
        static const org_kde_plasma_window_listener listener = {
            .title_changed =
                [](void* self, org_kde_plasma_window* handle, const char* title) {
                    with(self, handle, [&](PlasmaWindow& w) { w.title = title; });
                },
            .app_id_changed =
                [](void* self, org_kde_plasma_window* handle, const char* id) {
                    with(self, handle, [&](PlasmaWindow& w) { set_app_id(w, id); });
                },
            .state_changed = &PlasmaWindows::state_told,
            .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
            .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
            .unmapped = &PlasmaWindows::unmapped,
            .initial_state =
                [](void* self, org_kde_plasma_window* handle) {
                    with(self, handle, [&](PlasmaWindow& w) { w.listed = true; });
                },
            .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
            .geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t,
                           std::uint32_t) {},
            .icon_changed = [](void*, org_kde_plasma_window*) {},
            .pid_changed =
                [](void* self, org_kde_plasma_window* handle, std::uint32_t pid) {
                    with(self, handle, [&](PlasmaWindow& w) { w.told_pid = pid; });
                },
            .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
            .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
            .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
            .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
            .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
            .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
        };
        org_kde_plasma_window_add_listener(added, &listener, this);
    }

    static void state_told(void* self, org_kde_plasma_window* handle, std::uint32_t flags) {
        auto& me = *static_cast<PlasmaWindows*>(self);
        me.ListedWindows::with(handle, [&](PlasmaWindow& w) {
            w.activated = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
            w.minimized = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) != 0;
            if (w.activated) me.to_front(w);
        });
    }

    static void unmapped(void* self, org_kde_plasma_window* handle) {
        org_kde_plasma_window_destroy(handle);
        static_cast<PlasmaWindows*>(self)->forget(handle);
    }

    org_kde_plasma_window_management* manager_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_plasma_windows() {
    return make_listed_windows<PlasmaWindows, org_kde_plasma_window_management>(
        org_kde_plasma_window_management_interface, kManagerVersion, "plasma window-management");
}

}  // namespace mt::platform::linux_impl
