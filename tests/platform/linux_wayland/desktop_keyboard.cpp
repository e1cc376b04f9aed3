/*
 * Opens a remote-desktop session over the session bus and taps Shift once, all inside the
 * constructor. Each step runs only if the one before it succeeded; the first failure leaves its
 * text in error_ and ends the sequence without throwing. The destructor undoes as much as was
 * reached.
 */
#include "desktop_keyboard.h"

#include <gio/gio.h>

namespace mt::platform::linux_impl::testing {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr guint32 kShiftKeysym = 0xffe1;

// The answer of one call to mutter's remote desktop; the error's text goes to `error`.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments, std::string& error) {
    GError* failure = nullptr;
    // Blocks for up to 5000 ms. A floating `arguments` is consumed here, so callers don't unref
    // it; a non-null answer is theirs to unref.
    GVariant* answer =
        g_dbus_connection_call_sync(bus, kService, path, interface, method, arguments, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (failure != nullptr) {
        error = std::string(method) + ": " + failure->message;
        g_error_free(failure);
    }
    return answer;
}

bool ask(GDBusConnection* bus, const std::string& session, const char* method, GVariant* arguments,
         std::string& error) {
    GVariant* answer = call(bus, session.c_str(), kSessionInterface, method, arguments, error);
    if (answer != nullptr) g_variant_unref(answer);
    return answer != nullptr;
}

}  // namespace

DesktopKeyboard::DesktopKeyboard() {
    GError* failure = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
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
    // "&o" lends a pointer into `made`, so the path is copied before the unref. Storing it before
    // Start means the destructor sends Stop even when Start fails.
    session_ = path;
    g_variant_unref(made);
    if (!ask(bus_, session_, "Start", nullptr, error_)) return;
    // Press, then release, so that Shift isn't left held down.
    for (const bool pressed : {true, false}) {
        GVariant* key = g_variant_new("(ub)", kShiftKeysym, pressed ? TRUE : FALSE);
        if (!ask(bus_, session_, "NotifyKeyboardKeysym", key, error_)) return;
    }
}

DesktopKeyboard::~DesktopKeyboard() {
    std::string ignored;
    if (!session_.empty()) ask(bus_, session_, "Stop", nullptr, ignored);
    if (bus_ != nullptr) g_object_unref(bus_);
}

}  // namespace mt::platform::linux_impl::testing
