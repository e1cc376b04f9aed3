#include "platform/linux/accessibility/atspi_foreground_windows.h"

#include "base/logging.h"
#include "platform/linux/accessibility/atspi_bus.h"
#include "platform/linux/accessibility/atspi_heard_windows.h"
#include "platform/linux/system/process_facts.h"
#include "platform/linux/top_level_windows_base.h"

#include <array>
#include <string>
#include <string_view>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kAtspiForegroundWindowsLogTarget = "marrowtindle_lib::platform";

// What tells which window is in front, and which has closed.
constexpr std::array<const char*, 3> kWindowEvents = {"window:activate", "window:deactivate",
                                                      "window:destroy"};
// Each question to an application about a window it has just activated (it is answering then).
constexpr gint kDescribeLimitMs = 250;
// The whole first look over the desktop for a window already in front.
constexpr std::chrono::milliseconds kFirstLookLimit{800};

WindowAddress address_of(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (object->app == nullptr || object->app->bus_name == nullptr || object->path == nullptr) {
        return {};
    }
    return {object->app->bus_name, object->path};
}

std::string name_of(AtspiAccessible* accessible) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(accessible, &error);
    if (error != nullptr) g_error_free(error);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

// Under the lock, on libatspi's thread. The process is the bus's answer for the application's
// bus name, not the application's own. `told_title` is the title an event came with: an
// application that has just brought its window in front is often too busy to answer a question
// in time (drawing the window, on a loaded machine), and libatspi answers an unanswered name as
// an empty one.
HeardWindow describe(AtspiAccessible* window, std::optional<std::string> told_title = {}) {
    atspi_set_timeout(kDescribeLimitMs, 0);
    HeardWindow heard{.address = address_of(window),
                      .title = told_title ? std::move(*told_title) : name_of(window)};
    if (Accessible application{atspi_accessible_get_application(window, nullptr)}) {
        heard.application = name_of(application.get());
    }
    heard.pid = atspi_process_of(window);
    return heard;
}

using SharedHeard = std::shared_ptr<HeardWindows>;

// A window event tells the window's title beside it.
std::optional<std::string> told_title(const AtspiEvent& event) {
    if (!G_VALUE_HOLDS_STRING(&event.any_data)) return std::nullopt;
    const gchar* title = g_value_get_string(&event.any_data);
    return std::string(title != nullptr ? title : "");
}

// Called from libatspi's dispatch, on its thread under the lock; the event is ours to free.
void heard_event(AtspiEvent* event, void* data) {
    HeardWindows& heard = **static_cast<SharedHeard*>(data);
    const std::string_view type = event->type != nullptr ? event->type : "";
    if (event->source != nullptr) {
        if (type.starts_with("window:activate")) {
            heard.activated(describe(event->source, told_title(*event)));
        } else if (type.starts_with("window:deactivate")) {
            heard.deactivated(address_of(event->source));
        } else if (type.starts_with("window:destroy")) {
            heard.closed(address_of(event->source));
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// A window already in front when the record is made has said so before anyone listened: its
// state says it instead.
void first_look(HeardWindows& heard) {
    const AtspiCall call([] { return kFirstLookLimit; });
    if (!call.arm(nullptr)) return;
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop) return;
    const gint applications = atspi_child_count(call, desktop.get());
    for (gint a = 0; a < applications; ++a) {
        Accessible application = atspi_child(call, desktop.get(), a);
        if (!application) continue;
        const gint windows = atspi_child_count(call, application.get());
        for (gint w = 0; w < windows; ++w) {
            Accessible window = atspi_child(call, application.get(), w);
            if (window && atspi_has_state(call, window.get(), ATSPI_STATE_ACTIVE)) {
                heard.activated(describe(window.get()));
                return;
            }
        }
    }
}

// The listener, made and ended on libatspi's thread. Its data holds the windows it writes to,
// so that an event served after the record has gone still finds them.
struct Listening {
    AtspiEventListener* listener = nullptr;
};

void start_listening(Listening& listening, const SharedHeard& heard) {
    {
        std::lock_guard lock(atspi_lock());
        if (!connect_atspi_once()) {
            log::warn(kAtspiForegroundWindowsLogTarget,
                      "The session has no accessibility bus: the application in front is not "
                      "known");
            return;
        }
        auto data = std::make_unique<SharedHeard>(heard);
        listening.listener = atspi_event_listener_new(
            &heard_event, data.release(),
            [](gpointer owned) { std::unique_ptr<SharedHeard>(static_cast<SharedHeard*>(owned)); });
        for (const char* type : kWindowEvents) {
            GError* error = nullptr;
            if (!atspi_event_listener_register(listening.listener, type, &error)) {
                log::warn(kAtspiForegroundWindowsLogTarget,
                          "The accessibility bus does not tell {}: {}", type,
                          error != nullptr ? error->message : "no reason given");
            }
            if (error != nullptr) g_error_free(error);
        }
    }
    first_look(*heard);
}

void stop_listening(Listening& listening) {
    std::lock_guard lock(atspi_lock());
    if (listening.listener == nullptr) return;
    for (const char* type : kWindowEvents) {
        atspi_event_listener_deregister(listening.listener, type, nullptr);
    }
    g_object_unref(listening.listener);
    listening.listener = nullptr;
}

// Other applications' windows as the accessibility bus tells of them. GNOME lets no program
// bring another's window to the front, and the bus has no such request: a window is in front
// only when its user put it there.
class AtspiForegroundWindows final : public TopLevelWindowsBase {
  public:
    explicit AtspiForegroundWindows(EventLoop& loop)
        : loop_(loop),
          heard_(std::make_shared<HeardWindows>()),
          listening_(std::make_shared<Listening>()) {
        atspi_loop() = &loop;
        // Posted, not waited for: the loop may not run yet.
        loop_.post(
            [listening = listening_, heard = heard_] { start_listening(*listening, heard); });
    }

    // An ended loop drops the job: the listener then stays, with the windows it writes to.
    ~AtspiForegroundWindows() override {
        loop_.post([listening = listening_] { stop_listening(*listening); });
    }

    WindowHandle foreground_window() const override { return heard_->active(); }

    std::optional<std::uint32_t> window_process(WindowHandle window) const override {
        const auto heard = heard_->window(window);
        return heard ? heard->pid : std::nullopt;
    }

    bool is_window(WindowHandle window) const override {
        return heard_->window(window).has_value();
    }

    std::optional<std::u16string> window_class(WindowHandle window,
                                               std::size_t max_units) const override {
        const auto heard = heard_->window(window);
        if (!heard) return std::nullopt;
        return utf16_prefix(heard->application, max_units);
    }

    std::optional<std::u16string> window_title(WindowHandle window,
                                               std::size_t max_units) const override {
        const auto heard = heard_->window(window);
        if (!heard) return std::nullopt;
        return utf16_prefix(heard->title, max_units);
    }

    std::vector<TopLevelWindow> top_level_windows() const override { return heard_->listed(); }

    bool set_foreground_window(WindowHandle) override { return false; }
    bool is_minimized(WindowHandle) const override { return false; }
    void restore_window(WindowHandle) override {}

  private:
    EventLoop& loop_;
    SharedHeard heard_;
    std::shared_ptr<Listening> listening_;
};

}  // namespace

std::unique_ptr<ForegroundWindows> make_atspi_foreground_windows(EventLoop& loop) {
    return std::make_unique<AtspiForegroundWindows>(loop);
}

}  // namespace mt::platform::linux_impl
