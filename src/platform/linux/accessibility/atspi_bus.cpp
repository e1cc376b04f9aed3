#include "platform/linux/accessibility/atspi_bus.h"

namespace mt::platform::linux_impl {
namespace {

// libatspi's own deferred work (events, the caches it keeps of other applications) goes to a
// context of its own, served only under the lock, so that it never runs beside a reader's call.
GMainContext* own_context() {
    static GMainContext* context = g_main_context_new();
    return context;
}

// A source on the main loop that serves libatspi's context whenever that has work: the main
// loop reads the bus, and an event read there reaches its listeners in the loop's next turn.
// While another thread holds the lock it tries again a little later.
struct ServeSource {
    GSource source;
    gint64 retry_at;  // monotonic microseconds; 0: none
};

constexpr gint64 kRetryMicroseconds = 20'000;

bool waiting_to_retry(ServeSource& self, gint* timeout) {
    if (self.retry_at == 0) return false;
    const gint64 left = self.retry_at - g_get_monotonic_time();
    if (left <= 0) {
        self.retry_at = 0;
        return false;
    }
    if (timeout != nullptr) *timeout = static_cast<gint>((left + 999) / 1000);
    return true;
}

gboolean serve_prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    auto& self = *reinterpret_cast<ServeSource*>(source);
    return !waiting_to_retry(self, timeout) && g_main_context_pending(own_context());
}

gboolean serve_check(GSource* source) {
    auto& self = *reinterpret_cast<ServeSource*>(source);
    return !waiting_to_retry(self, nullptr) && g_main_context_pending(own_context());
}

// Serves libatspi's context unless another thread holds the lock; whether it did.
bool serve_unless_busy() {
    std::unique_lock lock(atspi_lock(), std::try_to_lock);
    if (lock.owns_lock()) serve_atspi_events();
    return lock.owns_lock();
}

gboolean serve_dispatch(GSource* source, GSourceFunc, gpointer) {
    if (!serve_unless_busy()) {
        reinterpret_cast<ServeSource*>(source)->retry_at =
            g_get_monotonic_time() + kRetryMicroseconds;
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs serve_funcs = {serve_prepare, serve_check, serve_dispatch, nullptr, nullptr, nullptr};

}  // namespace

std::mutex& atspi_lock() {
    static std::mutex lock;
    return lock;
}

EventLoop*& atspi_loop() {
    static EventLoop* loop = nullptr;
    return loop;
}

void serve_atspi_events() {
    while (g_main_context_iteration(own_context(), FALSE)) {
    }
}

// The connection itself stays with the main loop: GTK's bridge answers the screen readers'
// questions about this program's windows on it, and a connection served only during a
// reader's calls left every such question waiting until the asker gave up.
bool connect_atspi_once() {
    static const bool connected = [] {
        if (atspi_init() > 1) return false;
        atspi_set_main_context(own_context());
        atspi_dbus_connection_setup_with_g_main(atspi_get_a11y_bus(), nullptr);
        GSource* serve = g_source_new(&serve_funcs, sizeof(ServeSource));
        reinterpret_cast<ServeSource*>(serve)->retry_at = 0;
        g_source_attach(serve, nullptr);
        g_source_unref(serve);
        // And once a second for libatspi's own timers there, which wake nothing on the main loop.
        g_timeout_add_seconds(
            1,
            [](gpointer) -> gboolean {
                serve_unless_busy();
                return G_SOURCE_CONTINUE;
            },
            nullptr);
        return true;
    }();
    return connected;
}

namespace {

// How many times over one question may wait for the time that libatspi is given for one
// message. A question about an element whose states are not known yet is two messages (its
// states, then the question), each waited for in turn. And over an application's own
// connection libatspi waits for an answer in rounds of that whole time, ending only after a
// round that ends past it: an unanswered message was waited for twice (a 300 ms search into a
// stalled application took 1.2 s). Over the shared bus a message ends at its time.
int waits_per_question(AtspiAccessible* asked) {
    constexpr int kMessages = 2;
    const AtspiApplication* app = asked != nullptr ? ATSPI_OBJECT(asked)->app : nullptr;
    const bool own_connection =
        app != nullptr && app->bus != nullptr && dbus_bus_get_unique_name(app->bus) == nullptr;
    return kMessages * (own_connection ? 2 : 1);
}

}  // namespace

bool AtspiCall::arm(AtspiAccessible* asked) const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // No longer allowance for an application that has just appeared: the limit is the limit.
    const auto waits = waits_per_question(asked);
    atspi_set_timeout(static_cast<gint>((left.count() + waits - 1) / waits), 0);
    return true;
}

Accessible atspi_child(const AtspiCall& call, AtspiAccessible* parent, gint index) {
    if (!call.arm(parent)) return nullptr;
    return Accessible(atspi_accessible_get_child_at_index(parent, index, nullptr));
}

gint atspi_child_count(const AtspiCall& call, AtspiAccessible* parent) {
    return call.arm(parent) ? atspi_accessible_get_child_count(parent, nullptr) : -1;
}

bool atspi_has_state(const AtspiCall& call, AtspiAccessible* accessible, AtspiStateType state) {
    if (!call.arm(accessible)) return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
    if (set == nullptr) return false;
    const bool found = atspi_state_set_contains(set, state) != FALSE;
    g_object_unref(set);
    return found;
}

std::optional<std::uint32_t> atspi_process_of(AtspiAccessible* accessible) {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    return pid;
}

}  // namespace mt::platform::linux_impl
