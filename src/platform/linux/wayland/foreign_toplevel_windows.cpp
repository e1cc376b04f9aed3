#include "platform/linux/wayland/listed_windows.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace mt::platform::linux_impl {
namespace {

// The handle's state values (the protocol's state enum).
constexpr std::uint32_t kStateMinimized = 1;
constexpr std::uint32_t kStateActivated = 2;

// A window's facts come in a batch that its `done` makes current.
struct Toplevel : ListedWindow {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string next_title;
    std::string next_app_id;
    bool next_activated = false;
    bool next_minimized = false;
};

// Other applications' windows through the foreign-toplevel protocol (wlroots compositors). The
// compositor names no process: it is found from the application id.
class ForeignToplevelWindows final : public ListedWindows<Toplevel> {
  public:
    ForeignToplevelWindows(std::unique_ptr<WaylandConnection> connection,
                           zwlr_foreign_toplevel_manager_v1* manager)
        : ListedWindows(std::move(connection)), manager_(manager) {
        static const zwlr_foreign_toplevel_manager_v1_listener listener = {
            &ForeignToplevelWindows::listed, &ForeignToplevelWindows::finished};
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
    }

    ~ForeignToplevelWindows() override {
        std::lock_guard lock(connection_->mutex());
        for (auto& toplevel : windows_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
        if (manager_ != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        connection_->flush();
    }

    bool set_foreground_window(WindowHandle window) override {
        std::lock_guard lock(connection_->mutex());
        const Toplevel* toplevel = find(window);
        if (toplevel == nullptr || connection_->seat() == nullptr) return false;
        zwlr_foreign_toplevel_handle_v1_activate(toplevel->handle, connection_->seat());
        connection_->flush();
        return true;
    }

    void restore_window(WindowHandle window) override {
        {
            std::lock_guard lock(connection_->mutex());
            if (const Toplevel* toplevel = find(window); toplevel != nullptr) {
                zwlr_foreign_toplevel_handle_v1_unset_minimized(toplevel->handle);
            }
        }
        (void)set_foreground_window(window);
    }

  private:
    // Event handlers, on the connection's thread under its mutex.
    static void listed(void* me, zwlr_foreign_toplevel_manager_v1*,
                       zwlr_foreign_toplevel_handle_v1* added) {
        static_cast<ForeignToplevelWindows*>(me)->follow(added);
        static const zwlr_foreign_toplevel_handle_v1_listener listener = {
            .title =
                [](void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
                    static_cast<ForeignToplevelWindows*>(self)->with(
                        handle, [&](Toplevel& t) { t.next_title = title; });
                },
            .app_id =
                [](void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* id) {
                    static_cast<ForeignToplevelWindows*>(self)->with(
                        handle, [&](Toplevel& t) { t.next_app_id = id; });
                },
            .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
            .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
            .state = &ForeignToplevelWindows::state_told,
            .done = &ForeignToplevelWindows::done,
            .closed = &ForeignToplevelWindows::closed,
            .parent = [](void*, zwlr_foreign_toplevel_handle_v1*,
                         zwlr_foreign_toplevel_handle_v1*) {},
        };
        zwlr_foreign_toplevel_handle_v1_add_listener(added, &listener, me);
    }

    static void state_told(void* self, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
        static_cast<ForeignToplevelWindows*>(self)->with(handle, [&](Toplevel& t) {
            t.next_activated = false;
            t.next_minimized = false;
            const auto* values = static_cast<const std::uint32_t*>(states->data);
            for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
                if (values[i] == kStateActivated) t.next_activated = true;
                if (values[i] == kStateMinimized) t.next_minimized = true;
            }
        });
    }

    static void done(void* self, zwlr_foreign_toplevel_handle_v1* handle) {
        auto& me = *static_cast<ForeignToplevelWindows*>(self);
        me.with(handle, [&](Toplevel& t) {
            t.title = t.next_title;
            set_app_id(t, t.next_app_id);
            t.activated = t.next_activated;
            t.minimized = t.next_minimized;
            if (t.activated) me.to_front(t);
        });
    }

    static void closed(void* self, zwlr_foreign_toplevel_handle_v1* handle) {
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        static_cast<ForeignToplevelWindows*>(self)->forget(handle);
    }

    static void finished(void* self, zwlr_foreign_toplevel_manager_v1* manager) {
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        static_cast<ForeignToplevelWindows*>(self)->manager_ = nullptr;
    }

    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_foreign_toplevel_windows() {
    return make_listed_windows<ForeignToplevelWindows, zwlr_foreign_toplevel_manager_v1>(
        zwlr_foreign_toplevel_manager_v1_interface, 3, "foreign-toplevel");
}

}  // namespace mt::platform::linux_impl
