/*
 * Keeps a remote-desktop session on a private bus connection and sends key events through it. The
 * constructor connects, creates the session and starts it, stopping at the first failure with the
 * reason in error_. Both key methods do nothing without a started session; one waits for the
 * reply, the other does not. A single shared instance serves the whole process.
 */
#include "mutter_keyboard.h"

#include <cstdlib>
#include <gio/gio.h>

namespace mt::platform::linux_impl::testing {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr std::uint32_t kShiftKeysym = 0xffe1;

// The answer of one call to mutter's remote desktop; the error's text goes to `error`.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments, std::string& error) {
    GError* failure = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus, kService, path, interface, method, arguments, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    // On success `error` is left untouched, so the text of an earlier failed call stays.
    if (failure != nullptr) {
        error = std::string(method) + ": " + failure->message;
        g_error_free(failure);
    }
    return answer;
}

}  // namespace

MutterKeyboard::MutterKeyboard() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    GError* failure = nullptr;
    // A connection of its own, not the process-wide one of g_bus_get_sync, so closing it affects
    // no other user. The message-bus flag makes GLib register with the bus daemon, which is needed
    // before calling services.
    bus_ = g_dbus_connection_new_for_address_sync(
        address != nullptr ? address : "",
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    if (bus_ == nullptr) {
        error_ = failure->message;
        g_error_free(failure);
        return;
    }
    GVariant* made =
        call(bus_, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", nullptr, error_);
    if (made == nullptr) return;
    const gchar* path = nullptr;
    g_variant_get(made, "(&o)", &path);
    const std::string session = path;
    g_variant_unref(made);
    GVariant* started = call(bus_, session.c_str(), kSessionInterface, "Start", nullptr, error_);
    if (started == nullptr) return;
    g_variant_unref(started);
    // Set only after Start succeeded: started(), key() and pass_key() take a non-empty path as a
    // running session.
    session_ = session;
}

MutterKeyboard::~MutterKeyboard() {
    if (bus_ == nullptr) return;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

// False without a session, which leaves error_ as it was, or when the call fails, which sets it.
bool MutterKeyboard::key(std::uint32_t keysym, bool down) {
    if (session_.empty()) return false;
    GVariant* reply = call(bus_, session_.c_str(), kSessionInterface, "NotifyKeyboardKeysym",
                           g_variant_new("(ub)", keysym, down), error_);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

void MutterKeyboard::pass_key(std::uint32_t keysym, bool down) {
    if (session_.empty()) return;
    // With no callback a failure goes unreported, and error_ does not change.
    g_dbus_connection_call(bus_, kService, session_.c_str(), kSessionInterface,
                           "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

MutterKeyboard& rig_keyboard() {
    // Built once, even with concurrent first calls, and never deleted, so the destructor doesn't
    // run and the session lasts until the process exits. A failed start is kept too: later calls
    // get the same object, with its error().
    static MutterKeyboard* keyboard = [] {
        auto* made = new MutterKeyboard();
        // The seat's keyboard appears with its first key.
        (void)made->key(kShiftKeysym, true);
        (void)made->key(kShiftKeysym, false);
        return made;
    }();
    return *keyboard;
}

}  // namespace mt::platform::linux_impl::testing
