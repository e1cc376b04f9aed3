#include "platform/linux/dbus/dbus_private_connection.h"

#include <cstdlib>

namespace mt::platform::linux_impl {

std::string take_error_text(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

GDBusConnection* connect_private_bus(const std::string& address, GBusType standard,
                                     std::string& why) {
    std::string chosen = address;
    if (chosen.empty()) {
        if (standard == G_BUS_TYPE_SESSION) {
            const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            if (session == nullptr || *session == '\0') {
                why = "there is no session bus";
                return nullptr;
            }
            chosen = session;
        } else {
            GError* error = nullptr;
            gchar* found = g_dbus_address_get_for_bus_sync(standard, nullptr, &error);
            if (found == nullptr) {
                why = take_error_text(error);
                return nullptr;
            }
            chosen = found;
            g_free(found);
        }
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        chosen.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) why = take_error_text(error);
    return bus;
}

}  // namespace mt::platform::linux_impl
