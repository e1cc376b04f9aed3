#pragma once
// A conversation with the desktop's portal (org.freedesktop.portal.Desktop on the session bus)
// on a thread and bus connection of its own. A request names itself with a token; the portal
// answers on a Request object at a path made of the connection's name and that token, which is
// listened to before the call goes, so that no answer can come before the subscription.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <gio/gio.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mt::platform::linux_impl {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSessionInterface = "org.freedesktop.portal.Session";

// A request's answer: 0 granted, 1 declined by the user, 2 ended otherwise.
inline constexpr std::uint32_t kPortalGranted = 0;
inline constexpr std::uint32_t kPortalDeclined = 1;
inline constexpr std::uint32_t kPortalEnded = 2;

class PortalConversation {
  public:
    // The results are an a{sv}, never null; a call the portal refused is answered as ended.
    using Answer = std::function<void(std::uint32_t response, GVariant* results)>;

    // Fails when the session bus cannot be reached or the portal does not list `interface`
    // (a portal lists only what one of its back ends implements); `offered` names it in the
    // reason ("global shortcuts").
    static std::expected<std::unique_ptr<PortalConversation>, std::string> open(
        const char* interface, std::string_view offered, std::chrono::milliseconds probe_timeout);
    ~PortalConversation();
    PortalConversation(const PortalConversation&) = delete;
    PortalConversation& operator=(const PortalConversation&) = delete;

    GDBusConnection* bus() const { return bus_; }

    // Before start(), or on the conversation's thread: the portal's signals, dispatched there.
    void subscribe(const char* interface, const char* member, const char* path,
                   GDBusSignalCallback callback, void* data);
    void start();
    // Runs `job` on the conversation's thread, after the jobs posted before it.
    void post(std::function<void()> job);

    // On the conversation's thread. A token for a request's or a session's handle.
    std::string next_token(const char* kind);
    // `method` of `interface`, whose options carry "handle_token" = `request_token`.
    void ask(const char* interface, const std::string& request_token, const char* method,
             GVariant* parameters, Answer answer);
    void close_session(const std::string& session);

  private:
    explicit PortalConversation(GDBusConnection* bus);
    static void on_call_answered(GObject* source, GAsyncResult* result, gpointer data);
    static void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data);
    void answer(const std::string& path, std::uint32_t response, GVariant* results);

    struct Pending {
        guint subscription = 0;
        Answer answer;
    };
    struct CallContext;

    GDBusConnection* bus_;
    const std::string sender_;  // the connection's name as the portal writes it in paths
    GMainContext* context_;
    GMainLoop* main_loop_;
    std::thread thread_;
    std::vector<guint> subscriptions_;
    // The conversation thread's alone.
    std::map<std::string, Pending> pending_;  // by request path
    unsigned tokens_ = 0;
    bool closing_ = false;  // set once the thread has ended
};

// A session's handle in a CreateSession answer (a string, or an object path in some portals).
std::optional<std::string> portal_session_handle(GVariant* results);

}  // namespace mt::platform::linux_impl
