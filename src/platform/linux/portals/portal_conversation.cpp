/*
 * Carries calls to the desktop portal, and the answers that come later, over one private
 * session-bus connection. open() connects and probes for the interface, the owner subscribes to
 * signals and calls start(), and from then on a thread running context_ delivers signals and
 * posted jobs. ask() files a callback in pending_ under the request's path; a Response signal or a
 * failed call leads to answer(), which removes the entry and then calls it. pending_ and tokens_
 * have no lock, so ask() and next_token() belong on that thread. The destructor stops the thread
 * before it takes the connection down.
 */
#include "platform/linux/portals/portal_conversation.h"

#include "platform/linux/dbus/dbus_private_connection.h"

#include "base/logging.h"

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kPortalConversationLogTarget = "marrowtindle_lib::platform::portal";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The user may be asked in a dialog before the desktop answers a call.
constexpr int kCallLimitMs = 30000;

// Fetches the portal's introspection XML and looks for the interface name in its text. The call is
// synchronous, so the caller waits for the reply or until timeout_ms runs out.
std::expected<void, std::string> portal_offers(GDBusConnection* bus, const char* interface,
                                               std::string_view offered, int timeout_ms) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    if (reply == nullptr)
        return std::unexpected("the desktop portal does not answer: " + take_error_text(error));
    const gchar* xml = nullptr;
    g_variant_get(reply, "(&s)", &xml);
    // xml points into reply, so the search has to be done before the unref that follows.
    const bool listed = std::string_view(xml).find(interface) != std::string_view::npos;
    g_variant_unref(reply);
    if (!listed) return std::unexpected("the desktop portal offers no " + std::string(offered));
    return {};
}

// ":1.42" becomes "1_42".
std::string sender_token(GDBusConnection* bus) {
    std::string name = g_dbus_connection_get_unique_name(bus);
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name;
}

}  // namespace

// User data of one asynchronous call; on_call_answered() takes ownership and frees it on every
// path.
struct PortalConversation::CallContext {
    PortalConversation* self;
    std::string path;
    std::string method;
};

std::expected<std::unique_ptr<PortalConversation>, std::string> PortalConversation::open(
    const char* interface, std::string_view offered, std::chrono::milliseconds probe_timeout) {
    std::string why;
    GDBusConnection* bus = connect_private_bus("", G_BUS_TYPE_SESSION, why);
    // make_portal_global_shortcuts() tests for the opening words "The session bus" to tell this
    // failure from a missing interface, so the two texts must change together.
    if (bus == nullptr) return std::unexpected("The session bus cannot be reached: " + why);
    if (auto listed =
            portal_offers(bus, interface, offered, static_cast<int>(probe_timeout.count()));
        !listed) {
        // No PortalConversation owns the connection yet, so it is closed and released here.
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return std::unexpected(listed.error());
    }
    return std::unique_ptr<PortalConversation>(new PortalConversation(bus));
}

PortalConversation::PortalConversation(GDBusConnection* bus)
    : bus_(bus),
      sender_(sender_token(bus)),
      context_(g_main_context_new()),
      main_loop_(g_main_loop_new(context_, FALSE)) {}

PortalConversation::~PortalConversation() {
    if (thread_.joinable()) {
        // Quitting from a job lets earlier jobs run first, and works even if the thread has not
        // reached g_main_loop_run() yet: a quit made before the run would be forgotten.
        post([this] { g_main_loop_quit(main_loop_); });
        thread_.join();
    }
    // Set after the join, so the flag needs no lock. The calls that fail while the context is
    // drained below see it and skip their callbacks, whose owner may already be in its own
    // destructor.
    closing_ = true;
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
    for (auto& [_, pending] : pending_)
        g_dbus_connection_signal_unsubscribe(bus_, pending.subscription);
    // Messages still queued, such as the Close sent by an owner's last job, must leave before the
    // connection is closed.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    // Calls still unanswered fail on the closed connection, through this context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_object_unref(bus_);
    g_main_loop_unref(main_loop_);
    g_main_context_unref(context_);
}

void PortalConversation::subscribe(const char* interface, const char* member, const char* path,
                                   GDBusSignalCallback callback, void* data) {
    // Subscriptions dispatch on the context that is the thread's default when they are made.
    const bool before_start = !thread_.joinable();
    if (before_start) g_main_context_push_thread_default(context_);
    subscriptions_.push_back(
        g_dbus_connection_signal_subscribe(bus_, kPortalName, interface, member, path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, callback, data, nullptr));
    if (before_start) g_main_context_pop_thread_default(context_);
}

void PortalConversation::start() {
    thread_ = std::thread([this] {
        // With context_ as this thread's default, calls and subscriptions made later from jobs
        // deliver their callbacks here too.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(main_loop_);
        g_main_context_pop_thread_default(context_);
    });
}

void PortalConversation::post(std::function<void()> job) {
    auto* boxed = new std::function<void()>(std::move(job));
    // From another thread the job is queued, but on the conversation's own thread GLib runs it
    // before this call returns. A caller must therefore not hold a lock that the job takes.
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One counter serves every kind, so a session token followed by a request token end in _1 and _2,
// and no two tokens of a conversation are equal until the counter wraps.
std::string PortalConversation::next_token(const char* kind) {
    return std::string("marrowtindle_") + kind + "_" + std::to_string(++tokens_);
}

void PortalConversation::ask(const char* interface, const std::string& request_token,
                             const char* method, GVariant* parameters, Answer answer) {
    // For the connection ":1.42" and the token "marrowtindle_request_2" this gives
    // "/org/freedesktop/portal/desktop/request/1_42/marrowtindle_request_2". The portal builds the
    // same path from the handle_token option, so the two tokens must match.
    const std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + request_token;
    Pending& pending = pending_[path];
    // A reused token replaces the request before it, whose callback is then never called.
    if (pending.subscription != 0) g_dbus_connection_signal_unsubscribe(bus_, pending.subscription);
    pending.answer = std::move(answer);
    pending.subscription = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalConversation::on_response, this, nullptr);
    // The time limit covers only the method's own reply, a request handle; the wait for the
    // Response signal has no limit here.
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, interface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr,
                           &PortalConversation::on_call_answered,
                           new CallContext{this, path, method});
}

void PortalConversation::on_call_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallContext> call(static_cast<CallContext*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Success only means that the request was accepted. The entry stays in pending_ until its
    // Response arrives.
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    // A conversation being closed answers nobody.
    if (call->self->closing_) {
        g_clear_error(&error);
        return;
    }
    log::warn(kPortalConversationLogTarget, "The desktop's portal refused a {} request: {}",
              call->method, take_error_text(error));
    // After a failed call no Response is to be expected, so the request is ended here with an
    // empty dictionary. If a Response did come first, answer() finds no entry and does nothing.
    GVariant* empty = g_variant_ref_sink(g_variant_new("a{sv}", nullptr));
    call->self->answer(call->path, kPortalEnded, empty);
    g_variant_unref(empty);
}

void PortalConversation::on_response(GDBusConnection*, const gchar*, const gchar* path,
                                     const gchar*, const gchar*, GVariant* parameters,
                                     gpointer data) {
    // g_variant_get() needs a value of the type its format names, so a signal of another shape is
    // dropped and the request stays pending.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = kPortalEnded;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    static_cast<PortalConversation*>(data)->answer(path, response, results);
    g_variant_unref(results);
}

void PortalConversation::answer(const std::string& path, std::uint32_t response,
                                GVariant* results) {
    auto it = pending_.find(path);
    if (it == pending_.end()) return;
    // The callback is moved out and the entry erased before the call, because a callback may
    // itself call ask() and change pending_. It also means that a request is answered at most
    // once.
    Answer answer = std::move(it->second.answer);
    g_dbus_connection_signal_unsubscribe(bus_, it->second.subscription);
    pending_.erase(it);
    if (answer) answer(response, results);
}

void PortalConversation::close_session(const std::string& session) {
    if (session.empty()) return;
    // Without a callback nothing waits for the reply, and a failure to close goes unnoticed.
    g_dbus_connection_call(bus_, kPortalName, session.c_str(), kPortalSessionInterface, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::optional<std::string> portal_session_handle(GVariant* results) {
    // The empty results of a refused call have no such key and give nullopt, as does a handle of
    // any other type.
    GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
    if (handle == nullptr) return std::nullopt;
    std::optional<std::string> out;
    if (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)) {
        out = g_variant_get_string(handle, nullptr);
    }
    g_variant_unref(handle);
    return out;
}

}  // namespace mt::platform::linux_impl
