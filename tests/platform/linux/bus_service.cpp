#include "bus_service.h"

#include <cstdlib>
#include <future>
#include <gio/gio.h>

namespace mt::platform::linux_impl::testing {
namespace {

GDBusConnection* connect_session() {
    return g_dbus_connection_new_for_address_sync(
        session_bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// A round trip: what this connection sent before it has been routed when it returns.
void settle(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

thread_local std::string answered_sender;

void method_called(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
    answered_sender = sender != nullptr ? sender : "";
    GVariant* reply = (*static_cast<BusMethod*>(data))(method, parameters);
    answered_sender.clear();
    if (reply == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "refused by the test");
    } else {
        g_dbus_method_invocation_return_value(invocation, reply);
    }
}

const GDBusInterfaceVTable kVTable{method_called, nullptr, nullptr, {}};

}  // namespace

std::string calling_sender() { return answered_sender; }

std::string calling_sender_token() {
    std::string token = answered_sender;
    if (!token.empty() && token[0] == ':') token.erase(0, 1);
    for (char& c : token) {
        if (c == '.') c = '_';
    }
    return token;
}

std::string string_option(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

std::string session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr ? address : "";
}

BusService::BusService(std::string name, std::string object_path, std::string interface_xml,
                       BusMethod answer) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([&, answer = std::move(answer)]() mutable {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        bus_ = connect_session();
        if (bus_ != nullptr) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml.c_str(), nullptr);
            for (GDBusInterfaceInfo** i = node != nullptr ? node->interfaces : nullptr;
                 i != nullptr && *i != nullptr; ++i) {
                g_dbus_connection_register_object(bus_, object_path.c_str(), *i, &kVTable, &answer,
                                                  nullptr, nullptr);
            }
            if (node != nullptr) g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply != nullptr) {
                guint32 code = 0;
                g_variant_get(reply, "(u)", &code);
                owned_ = code == 1;  // the primary owner
                g_variant_unref(reply);
            }
        }
        ready.set_value();
        g_main_loop_run(loop_);
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    started.wait();
}

BusService::~BusService() {
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, g_main_loop_get_context(loop_));
    g_source_unref(quit);
    thread_.join();
}

void BusService::emit(const std::string& path, const std::string& interface,
                      const std::string& member, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), interface.c_str(), member.c_str(),
                                  parameters, nullptr);
    settle(bus_);
}

void emit_as_stranger(const std::string& path, const std::string& interface,
                      const std::string& member, GVariant* parameters) {
    GDBusConnection* bus = connect_session();
    if (bus == nullptr) return;
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), interface.c_str(), member.c_str(),
                                  parameters, nullptr);
    settle(bus);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

}  // namespace mt::platform::linux_impl::testing
