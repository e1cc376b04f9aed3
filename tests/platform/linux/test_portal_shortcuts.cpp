// The hot keys through the desktop's shortcuts portal, against a portal of the test's own on the
// session bus: the actions are bound with the proposed chords, the desktop's own words for the
// keys are kept, and presses are heard only from the portal and for the program's own session.

#include "bus_service.h"
#include "loop_thread.h"
#include "platform/event_loop.h"
#include "platform/linux/portals/portal_conversation.h"
#include "platform/linux/portals/portal_global_shortcuts.h"
#include "support/wait_limits.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using namespace std::chrono_literals;
using testing::BusService;

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// The raw string needs its own delimiter: the signature "a(sa{sv})" contains a parenthesis
// followed by a quote, which would end a plain raw string there.
constexpr const char* kShortcutsXml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
  </interface>
</node>)xml";

// A portal that answers on the bus yet has no shortcuts interface, for the case where the name is
// owned but the feature is absent.
constexpr const char* kOtherPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.Notification">
    <method name="AddNotification"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Polls from the test's thread while other threads make the condition true. The condition is tried
// before the clock is read, so it runs at least once even with a limit of zero. A condition that
// reads shared state must do its own locking.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = mt::testing::kEventLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A shortcuts portal that binds every proposed chord and describes it in its own words.
class FakePortal {
  public:
    // Calls may arrive as soon as the service exists, so the members that the callback uses have
    // to be constructed before it.
    FakePortal()
        : service_(kPortalName, kPortalPath, kShortcutsXml,
                   [this](const std::string& method, GVariant* parameters) {
                       return answer(method, parameters);
                   }) {}

    bool owned() const { return service_.owned(); }
    void emit(const char* member, const std::string& session, const char* id) {
        // The varargs must match the signature exactly: "t" takes 64 bits, hence the explicit
        // guint64, and a null builder for "a{sv}" makes an empty dictionary.
        service_.emit(kPortalPath, kShortcuts, member,
                      g_variant_new("(osta{sv})", session.c_str(), id, guint64{0}, nullptr));
    }
    std::string session() const {
        std::lock_guard lock(mutex_);
        return session_;
    }
    // The last list bound: id -> (description, proposed trigger).
    std::map<std::string, std::pair<std::string, std::string>> bound() const {
        std::lock_guard lock(mutex_);
        return bound_;
    }

  private:
    // Handles one call in two parts: the results go out as a Response signal at the request's
    // path, and the return value only names that path. The path is built from the caller's sender
    // token and its handle_token, so the caller can work it out beforehand.
    GVariant* answer(const std::string& method, GVariant* parameters) {
        const std::string sender = testing::calling_sender_token();
        const std::string request_base = std::string(kPortalPath) + "/request/" + sender + "/";
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        std::string request;
        if (method == "CreateSession") {
            GVariant* options = g_variant_get_child_value(parameters, 0);
            request = request_base + testing::string_option(options, "handle_token");
            const std::string session = std::string(kPortalPath) + "/session/" + sender + "/" +
                                        testing::string_option(options, "session_handle_token");
            g_variant_unref(options);
            {
                std::lock_guard lock(mutex_);
                // Each new session replaces the last one, which is how a test notices that the
                // client has opened another.
                session_ = session;
            }
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(session.c_str()));
        } else if (method == "BindShortcuts") {
            // The options are the fourth argument here, after the session, the list and a string;
            // for CreateSession they are the first.
            GVariant* options = g_variant_get_child_value(parameters, 3);
            request = request_base + testing::string_option(options, "handle_token");
            g_variant_unref(options);
            GVariant* shortcuts = g_variant_get_child_value(parameters, 1);
            GVariantBuilder described;
            g_variant_builder_init(&described, G_VARIANT_TYPE("a(sa{sv})"));
            std::map<std::string, std::pair<std::string, std::string>> bound;
            GVariantIter iter;
            g_variant_iter_init(&iter, shortcuts);
            const gchar* id = nullptr;
            GVariant* details = nullptr;
            // "&s" lends a pointer into the list, so id is good only while shortcuts is held,
            // whereas "@a{sv}" hands over a reference to details that each round must release.
            while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
                const std::string trigger = testing::string_option(details, "preferred_trigger");
                bound[id] = {testing::string_option(details, "description"), trigger};
                GVariantBuilder words;
                g_variant_builder_init(&words, G_VARIANT_TYPE_VARDICT);
                // The words differ from the proposed trigger on purpose: "CTRL+ALT+v" comes back
                // as "Press CTRL+ALT+v", so a test can tell the portal's text from the client's
                // own.
                g_variant_builder_add(&words, "{sv}", "trigger_description",
                                      g_variant_new_string(("Press " + trigger).c_str()));
                g_variant_builder_add(&described, "(sa{sv})", id, &words);
                g_variant_unref(details);
            }
            g_variant_unref(shortcuts);
            g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&described));
            std::lock_guard lock(mutex_);
            // The whole list is replaced, not merged, so an action left out of a later bind
            // disappears from bound(). The lock ends with this branch, before the signal is sent.
            bound_ = std::move(bound);
        } else {
            // An unfinished builder owns memory, and this path never ends it into a variant, so it
            // is cleared here.
            g_variant_builder_clear(&results);
            return nullptr;
        }
        // The client listens at the request's path before it calls.
        service_.emit(request, "org.freedesktop.portal.Request", "Response",
                      g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
        return g_variant_new("(o)", request.c_str());
    }

    // Mutable so that the const readers can lock it; they return copies, which stay valid after a
    // later call changes the members.
    mutable std::mutex mutex_;
    std::string session_;
    std::map<std::string, std::pair<std::string, std::string>> bound_;
    BusService service_;  // last: it answers until it is gone
};

class PortalShortcuts : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs on without a
    // bus.
    void SetUp() override {
        ASSERT_FALSE(testing::session_bus_address().empty())
            << "no session bus: run the test through scripts/desktop-session";
    }
    // The program's event loop, where the handlers run.
    testing::LoopThread loop_{make_queue_event_loop()};
};

TEST_F(PortalShortcuts, BindsTheActionsWithTheProposedChordsAndHearsTheirKeys) {
    FakePortal portal;
    ASSERT_TRUE(portal.owned());
    auto shortcuts = make_portal_global_shortcuts(loop_.loop());
    ASSERT_TRUE(shortcuts) << shortcuts.error();
    EXPECT_EQ((*shortcuts)->road(), ShortcutRoad::Portal);

    std::mutex mutex;
    std::vector<std::string> heard;
    auto hear = [&](std::string what) {
        // The label is copied because the parameter is gone once hear returns; the list and its
        // mutex are captured by reference.
        return [&, what](ShortcutState state) {
            std::lock_guard lock(mutex);
            heard.push_back(what + (state == ShortcutState::Pressed ? " down" : " up"));
        };
    };
    // The flags are Alt, Ctrl, Shift and Logo in that order, as the expected triggers show: false,
    // true, true, false with "Space" becomes "CTRL+SHIFT+space".
    const Shortcut recording{false, true, true, false, "Space"};
    ASSERT_TRUE((*shortcuts)
                    ->register_action({"toggle-recording", "Start or stop a dictation"}, recording,
                                      hear("recording")));
    ASSERT_TRUE((*shortcuts)
                    ->register_action({"quick-recall", "Open Quick Recall"},
                                      {true, true, false, false, "KeyV"}, hear("recall")));
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"toggle-recording", {"Start or stop a dictation", "CTRL+SHIFT+space"}},
        {"quick-recall", {"Open Quick Recall", "CTRL+ALT+v"}}};
    // Both are awaited because the portal stores the list before it sends its response, so the
    // client may not yet know the trigger's words when bound() already matches.
    ASSERT_TRUE(eventually([&] {
        return portal.bound() == expected &&
               (*shortcuts)->bound_trigger("quick-recall") == "Press CTRL+ALT+v";
    })) << portal.bound().size();
    EXPECT_EQ((*shortcuts)->bound_trigger("toggle-recording"), "Press CTRL+SHIFT+space");
    EXPECT_TRUE((*shortcuts)->is_registered(recording));

    const std::string session = portal.session();
    portal.emit("Activated", session, "toggle-recording");
    // Neither another session's key nor a stranger's signal is the program's.
    portal.emit("Activated", session + "x", "quick-recall");
    testing::emit_as_stranger(
        kPortalPath, kShortcuts, "Activated",
        g_variant_new("(osta{sv})", session.c_str(), "quick-recall", guint64{0}, nullptr));
    portal.emit("Deactivated", session, "toggle-recording");
    portal.emit("Activated", session, "quick-recall");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        // At least three, not exactly three: a signal wrongly let through would then show up in
        // the comparison below instead of ending in a timeout.
        return heard.size() >= 3;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"recording down", "recording up", "recall down"}));
}

TEST_F(PortalShortcuts, ANewChordRebindsAndTheOldSessionGoesDeaf) {
    FakePortal portal;
    ASSERT_TRUE(portal.owned());
    auto shortcuts = make_portal_global_shortcuts(loop_.loop());
    ASSERT_TRUE(shortcuts) << shortcuts.error();
    // Atomic because the handlers write these on the loop's thread while the test reads them.
    std::atomic<int> presses{0};
    std::atomic<bool> sentinel{false};
    const ShortcutAction action{"toggle-recording", "Start or stop a dictation"};
    const ShortcutHandler count = [&](ShortcutState state) {
        if (state == ShortcutState::Pressed) ++presses;
    };
    ASSERT_TRUE((*shortcuts)->register_action(action, {false, true, true, false, "Space"}, count));
    ASSERT_TRUE((*shortcuts)
                    ->register_action({"quick-recall", "Open Quick Recall"},
                                      {true, true, false, false, "KeyV"},
                                      [&](ShortcutState) { sentinel = true; }));
    ASSERT_TRUE(eventually([&] { return (*shortcuts)->bound_trigger(action.id).has_value(); }));
    const std::string first = portal.session();
    // The same action id with another chord: true, false, false, true and "KeyD" should give
    // "ALT+LOGO+d" in a new session.
    ASSERT_TRUE((*shortcuts)->register_action(action, {true, false, false, true, "KeyD"}, count));
    ASSERT_TRUE(eventually([&] {
        return portal.session() != first &&
               (*shortcuts)->bound_trigger(action.id) == "Press ALT+LOGO+d";
    }));
    EXPECT_EQ(portal.bound().at(action.id).second, "ALT+LOGO+d");
    // Since each bind replaces the list, two entries prove that the rebind sent quick-recall again
    // along with the changed action.
    EXPECT_EQ(portal.bound().size(), 2u);
    // Keys are heard in the order sent: once the sentinel is in, the old session's press is past.
    portal.emit("Activated", first, action.id.c_str());
    portal.emit("Activated", portal.session(), "quick-recall");
    ASSERT_TRUE(eventually([&] { return sentinel.load(); }));
    EXPECT_EQ(presses.load(), 0);
    // The same id in the current session is counted, so the zero above came from the old session
    // and not from a handler that had stopped working.
    portal.emit("Activated", portal.session(), action.id.c_str());
    EXPECT_TRUE(eventually([&] { return presses.load() == 1; }));
}

TEST_F(PortalShortcuts, WithoutAShortcutsPortalTheRoadIsRefused) {
    {
        auto none = make_portal_global_shortcuts(loop_.loop(), 2s);
        ASSERT_FALSE(none);
        // Only the beginning is compared, leaving room for further detail after it.
        EXPECT_TRUE(
            none.error().starts_with("No shortcuts portal: the desktop portal does not answer"))
            << none.error();
    }
    // The name now has an owner that answers, so the refusal must come from the missing interface
    // and carry a different message.
    BusService other(kPortalName, kPortalPath, kOtherPortalXml,
                     [](const std::string&, GVariant*) { return g_variant_new("()"); });
    ASSERT_TRUE(other.owned());
    auto without = make_portal_global_shortcuts(loop_.loop(), 2s);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error(),
              "No shortcuts portal: the desktop portal offers no global shortcuts");
}

}  // namespace
}  // namespace mt::platform::linux_impl
