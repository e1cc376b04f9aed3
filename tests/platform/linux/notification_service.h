/*
 * Answers desktop notification calls on the bus and records the application, title and body of
 * each Notify. BusService passes a call's method name and parameters to answer(), which appends to
 * a list and builds the reply. The test reads that list through shown(), from another thread than
 * the one that fills it, so both sides take the mutex.
 */
#pragma once
// The desktop's notification service as the tests stand it in on their session bus: it owns
// the service's name while it lives and keeps what each notification showed.

#include "bus_service.h"

#include <gio/gio.h>
#include <mutex>
#include <string>
#include <vector>

namespace mt::platform::linux_impl::testing {

inline constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

struct ShownNotification {
    std::string application;
    std::string title;
    std::string body;
};

class NotificationService {
  public:
    NotificationService()
        : server_("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  kNotificationsXml, [this](const std::string& method, GVariant* parameters) {
                      return answer(method, parameters);
                  }) {}

    bool owned() const { return server_.owned(); }
    // The copy is made while the lock is held, so the caller can walk it while further
    // notifications arrive.
    std::vector<ShownNotification> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    GVariant* answer(const std::string& method, GVariant* parameters) {
        if (method == "GetCapabilities") return g_variant_new_parsed("(@as ['body'],)");
        if (method == "GetServerInformation") {
            return g_variant_new("(ssss)", "test", "test", "1", "1.2");
        }
        // CloseNotification ends here with an empty reply, and the closed notification stays in
        // the list.
        if (method != "Notify") return g_variant_new("()");
        const gchar* application = nullptr;
        const gchar* title = nullptr;
        const gchar* body = nullptr;
        // "&s" lends pointers into `parameters` without copying; the strings built in push_back()
        // below are what outlives the call. Indexes 0, 3 and 4 follow the argument order in
        // kNotificationsXml.
        g_variant_get_child(parameters, 0, "&s", &application);
        g_variant_get_child(parameters, 3, "&s", &title);
        g_variant_get_child(parameters, 4, "&s", &body);
        std::lock_guard lock(mutex_);
        shown_.push_back({application, title, body});
        // The id is the list's size after the append: 1 for the first, 2 for the second, so never
        // 0 for the first ones a test sends. Argument 1 is not read, so a replacement is kept as a
        // further entry.
        return g_variant_new("(u)", static_cast<guint32>(shown_.size()));
    }

    std::mutex mutex_;
    std::vector<ShownNotification> shown_;
    // Being last also means it is constructed after the mutex and the list that its calls use.
    BusService server_;  // last: it answers on its own thread until it goes
};

}  // namespace mt::platform::linux_impl::testing
