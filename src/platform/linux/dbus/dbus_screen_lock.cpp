#include "platform/linux/dbus/dbus_screen_lock.h"

#include "platform/linux/dbus/dbus_private_connection.h"

#include "base/logging.h"

#include <future>
#include <gio/gio.h>
#include <unistd.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kDbusScreenLockLogTarget = "marrowtindle_lib::platform::screen_lock";
constexpr int kCallLimitMs = 2000;

// A round trip to the bus: the subscriptions sent before it are in force when it returns.
void settle(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

std::optional<std::string> ask_session_path(GDBusConnection* bus, std::string& why) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "GetSessionByPID",
        g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
    if (reply == nullptr) {
        why = take_error_text(error);
        return std::nullopt;
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string out = path;
    g_variant_unref(reply);
    return out;
}

void screen_saver_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    static_cast<std::atomic<bool>*>(data)->store(active != FALSE);
    log::info(kDbusScreenLockLogTarget, "[Lock] The screen saver is {}",
              active ? "active" : "inactive");
}

void session_lock_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* member, GVariant*, gpointer data) {
    const bool locked = g_strcmp0(member, "Lock") == 0;
    static_cast<std::atomic<bool>*>(data)->store(locked);
    log::info(kDbusScreenLockLogTarget, "[Lock] The session is {}", locked ? "locked" : "unlocked");
}

}  // namespace

DbusScreenLock::DbusScreenLock(ScreenLockBuses buses) {
    std::promise<void> ready;
    auto listening = ready.get_future();
    thread_ = std::thread([this, buses = std::move(buses), ready = std::move(ready)]() mutable {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);

        std::string why;
        GDBusConnection* session = connect_private_bus(buses.session_address, G_BUS_TYPE_SESSION, why);
        if (session != nullptr) {
            // The sender is the name's owner: another client cannot pretend a lock.
            g_dbus_connection_signal_subscribe(
                session, "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver",
                "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                screen_saver_changed, &screen_saver_active_, nullptr);
            settle(session);
        } else {
            log::warn(kDbusScreenLockLogTarget, "[Lock] The screen saver's lock is not watched: {}",
                      why);
        }

        GDBusConnection* system = connect_private_bus(buses.system_address, G_BUS_TYPE_SYSTEM, why);
        std::optional<std::string> path = buses.login_session_path;
        if (system != nullptr && !path) path = ask_session_path(system, why);
        if (system != nullptr && path) {
            for (const char* member : {"Lock", "Unlock"}) {
                g_dbus_connection_signal_subscribe(
                    system, "org.freedesktop.login1", "org.freedesktop.login1.Session", member,
                    path->c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, session_lock_changed,
                    &session_locked_, nullptr);
            }
            settle(system);
        } else {
            log::warn(kDbusScreenLockLogTarget, "[Lock] The session's lock is not watched: {}",
                      why);
        }

        loop_.store(loop);
        ready.set_value();
        g_main_loop_run(loop);

        if (system != nullptr) g_object_unref(system);
        if (session != nullptr) g_object_unref(session);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    listening.wait();
}

DbusScreenLock::~DbusScreenLock() {
    // Through the watch's own context: a quit that came before the loop ran would be lost.
    if (GMainLoop* loop = loop_.load()) {
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer data) {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(quit, g_main_loop_get_context(loop));
        g_source_unref(quit);
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace mt::platform::linux_impl
