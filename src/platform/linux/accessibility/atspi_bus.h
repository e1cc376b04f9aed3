#pragma once
// The process's one connection to the accessibility bus, through libatspi, shared by every
// reader of other applications over it (their text fields, the application in front).
// libatspi keeps process-wide state and is not made for several threads: every call into it
// goes under one lock, and with a loop set, on that loop's thread.

#include "platform/event_loop.h"

#include <atspi/atspi.h>
#include <chrono>
#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace mt::platform::linux_impl {

// Held around every call into libatspi.
std::mutex& atspi_lock();

// The loop whose thread runs every call into libatspi (GTK's); none: the caller's thread. The
// bus connection is the one GTK's own accessibility bridge answers screen readers on, and
// libatspi dispatches that connection's messages on the thread that called it: answered from
// another thread, the bridge would run GTK's code off GTK's thread. One for the process: the
// last one set decides.
EventLoop*& atspi_loop();

// Runs `body` on the loop's thread and answers what it answers, or nothing once the loop has
// ended. `body` takes the lock itself.
template <class F>
auto on_atspi_thread(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    EventLoop* loop = atspi_loop();
    if (loop == nullptr || loop->on_loop_thread()) return body();
    auto answer = loop->post_and_wait([&body] { return body(); });
    if constexpr (!std::is_void_v<R>) return answer ? std::move(*answer) : R{};
}

// Connects once (under the lock); false when the session has no accessibility bus. Events that
// listeners follow reach them on the main loop's thread as soon as it has read them.
bool connect_atspi_once();

// Under the lock: hands what the bus sent meanwhile (events, the caches libatspi keeps of other
// applications) to libatspi, so that it never piles up.
void serve_atspi_events();

// One call into libatspi: the lock, and the time the call may take in all, however many
// messages it needs. libatspi bounds each message alone: a search that asked an editor's window
// a few thousand times, each answer in time, ran for a second and more.
class AtspiCall {
  public:
    // `limit` answers the time allowed; it is asked under the lock.
    template <std::invocable Limit>
    explicit AtspiCall(Limit&& limit)
        : lock_(atspi_lock()), end_(std::chrono::steady_clock::now() + limit()) {}

    // Before each question to `asked` (none: the registry's desktop): what it may wait for is
    // set so that it ends within what is left of the time; false, and no question, once that
    // is spent.
    bool arm(AtspiAccessible* asked) const;

  private:
    std::lock_guard<std::mutex> lock_;
    std::chrono::steady_clock::time_point end_;
};

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, GObjectUnref>;

// The child at `index`, or none once the call's time is spent.
Accessible atspi_child(const AtspiCall& call, AtspiAccessible* parent, gint index);
// -1 once the call's time is spent.
gint atspi_child_count(const AtspiCall& call, AtspiAccessible* parent);
bool atspi_has_state(const AtspiCall& call, AtspiAccessible* accessible, AtspiStateType state);
// The process the bus itself says runs the element's application; none when not told.
std::optional<std::uint32_t> atspi_process_of(AtspiAccessible* accessible);

}  // namespace mt::platform::linux_impl
