// The desktop's services on the session bus: notifications reach the notification service, or
// say clearly that there is none; the screen lock follows the screen saver's and logind's
// signals from their real owners only; a tray host is found where one runs.

#include "bus_service.h"
#include "desktop_session.h"
#include "notification_service.h"

#include "platform/linux/dbus/appindicator_tray.h"
#include "platform/linux/dbus/dbus_screen_lock.h"
#include "platform/linux/dbus/libnotify_notifications.h"
#include "platform/linux/dbus/screen_lock_foreground.h"
#include "platform/sim/foreground_windows.h"
#include "support/error_text.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using namespace std::chrono_literals;
using mt::testing::error_text;
using testing::BusService;

// Waits, with a bound, for what another thread does.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = mt::testing::kEventLimit) {
    // The deadline is fixed once on the steady clock, so a change of the wall clock can neither
    // shorten nor stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero, and a result that is already there returns without sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// These tests need a session bus but not a display, so SetUp checks just the bus address and fails
// early with the way to run them. The tray test starts the desktop itself.
class DesktopServices : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing::session_bus_address().empty())
            << "no session bus: run the test through scripts/desktop-session";
    }
};

// The tests' bus used to activate whatever this machine had installed (a notification daemon
// answered in place of the tests' own stand-in); it activates only the accessibility bus.
TEST_F(DesktopServices, TheSessionBusActivatesNoServiceOfThisMachineButTheAccessibilityBus) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    // The question goes to the bus daemon itself. The expected reply type makes GLib report a
    // differently shaped answer as an error, so the unpacking below can rely on an array of
    // strings. The call gives up after 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    // "&s" lends a pointer into the reply instead of copying, so each name has to be copied into
    // the vector before the reply is released.
    while (g_variant_iter_next(iter, "&s", &name)) {
        // The bus daemon lists its own name among the activatable ones; it is no service of the
        // machine, so it is left out of the comparison.
        if (std::string_view(name) != "org.freedesktop.DBus") names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    g_object_unref(bus);
    EXPECT_EQ(names, std::vector<std::string>{"org.a11y.Bus"});
}

TEST_F(DesktopServices, NotificationsReachTheServiceOrSayThereIsNone) {
    // One object is used through all three phases: no service, a service, no service again. It is
    // made before the service exists, so the test also shows that a service started later is
    // found.
    auto notifications = make_libnotify_notifications("Marrowtindle");
    EXPECT_EQ(notifications->permission(), NotificationPermission::Granted);
    EXPECT_EQ(notifications->request_permission(), NotificationPermission::Granted);
    const std::string none =
        "No notification service runs on this desktop, so the notification was not shown.";
    EXPECT_EQ(error_text(notifications->notify({"Saved", "Your take is in the history."})), none);

    {
        testing::NotificationService server;
        ASSERT_TRUE(server.owned());
        auto sent = notifications->notify({"Saved", "Your take is in the history."});
        ASSERT_TRUE(sent) << sent.error();
        // Read straight after notify returns, without waiting: the notification has to have
        // reached the service by the time notify reports success.
        const auto shown = server.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].application, "Marrowtindle");
        EXPECT_EQ(shown[0].title, "Saved");
        EXPECT_EQ(shown[0].body, "Your take is in the history.");
    }
    // The service has gone again.
    EXPECT_EQ(error_text(notifications->notify({"Saved", "Again"})), none);
}

// The interface declares a signal and no methods, which is why the tests below can give this
// service a handler that returns nothing.
constexpr const char* kScreenSaverXml = R"(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <signal name="ActiveChanged"><arg type="b"/></signal>
  </interface>
</node>)";

constexpr const char* kLogindXml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID">
      <arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// The path GetSessionByPID answers with, and the one the tests send this session's signals from.
// Session _32 further down stands for somebody else's.
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/_31";

// Signal arguments travel as a tuple, hence "(b)" and not a bare boolean. The result is a floating
// reference, so a new one is built for every emission.
GVariant* active(bool on) { return g_variant_new("(b)", on); }

// logind answers the session of this process; the test's bus stands in for the system bus.
std::unique_ptr<BusService> fake_logind() {
    return std::make_unique<BusService>(
        "org.freedesktop.login1", "/org/freedesktop/login1", kLogindXml,
        [](const std::string& method, GVariant*) -> GVariant* {
            // The process id in the request is not looked at: whoever asks gets kOwnSession.
            return method == "GetSessionByPID" ? g_variant_new("(o)", kOwnSession) : nullptr;
        });
}

TEST_F(DesktopServices, ScreenLockFollowsTheScreenSaverAndLogind) {
    BusService screen_saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            kScreenSaverXml, [](const std::string&, GVariant*) { return nullptr; });
    ASSERT_TRUE(screen_saver.owned());
    auto logind = fake_logind();
    ASSERT_TRUE(logind->owned());
    DbusScreenLock lock({.system_address = testing::session_bus_address()});
    EXPECT_FALSE(lock.locked());

    screen_saver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                      "ActiveChanged", active(true));
    // The signal crosses the bus before the lock hears of it, so the state is polled. Waiting here
    // before sending the opposite signal keeps the two states from running into one another.
    EXPECT_TRUE(eventually([&] { return lock.locked(); }));
    screen_saver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                      "ActiveChanged", active(false));
    EXPECT_TRUE(eventually([&] { return !lock.locked(); }));

    // Another session's lock is not this one's.
    logind->emit("/org/freedesktop/login1/session/_32", "org.freedesktop.login1.Session", "Lock",
                 nullptr);
    logind->emit(kOwnSession, "org.freedesktop.login1.Session", "Lock", nullptr);
    EXPECT_TRUE(eventually([&] { return lock.locked(); }));
    logind->emit(kOwnSession, "org.freedesktop.login1.Session", "Unlock", nullptr);
    EXPECT_TRUE(eventually([&] { return !lock.locked(); }));
}

// The watch's log names each signal it believed. A stranger's signals come before the real
// owners' on each connection, in the order the bus routed them, and must leave no line.
TEST_F(DesktopServices, ScreenLockIgnoresAClientThatDoesNotOwnTheName) {
    BusService screen_saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            kScreenSaverXml, [](const std::string&, GVariant*) { return nullptr; });
    ASSERT_TRUE(screen_saver.owned());
    auto logind = fake_logind();
    ASSERT_TRUE(logind->owned());
    // The folder is declared before the log capture and so is destroyed after it, and the capture
    // is in place before the lock is built, so that what the lock logs from its start is caught.
    mt::testing::TemporaryFolder root;
    mt::testing::LogCapture log{root.path() / "lock.log"};
    DbusScreenLock lock({.system_address = testing::session_bus_address(),
                         .login_session_path = std::string(kOwnSession)});
    // The stranger claims the opposite of what the owners say later: active against inactive, Lock
    // against Unlock. A believed forgery would therefore leave a line of its own, even though the
    // final state would be unlocked either way.
    testing::emit_as_stranger("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                              "ActiveChanged", active(true));
    testing::emit_as_stranger(kOwnSession, "org.freedesktop.login1.Session", "Lock", nullptr);
    EXPECT_FALSE(lock.locked());
    screen_saver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                      "ActiveChanged", active(false));
    logind->emit(kOwnSession, "org.freedesktop.login1.Session", "Unlock", nullptr);
    // Both real signals are awaited first. Once their lines are there, the stranger's earlier
    // signals have been dealt with too, and the absence of their lines below means they were
    // ignored, not merely late.
    EXPECT_TRUE(eventually([&] { return log.has_message("[Lock] The screen saver is inactive"); }));
    EXPECT_TRUE(eventually([&] { return log.has_message("[Lock] The session is unlocked"); }));
    EXPECT_FALSE(log.has_message("[Lock] The screen saver is active"));
    EXPECT_FALSE(log.has_message("[Lock] The session is locked"));
    EXPECT_FALSE(lock.locked());
}

TEST_F(DesktopServices, WithoutBusesTheLockIsNotWatchedAndSaysWhy) {
    mt::testing::TemporaryFolder root;
    mt::testing::LogCapture log{root.path() / "lock.log"};
    // A socket path inside the fresh temporary folder, where nothing listens, so connecting to
    // either bus fails.
    const std::string nowhere = "unix:path=" + (root.path() / "no-bus").string();
    DbusScreenLock lock({.session_address = nowhere, .system_address = nowhere});
    EXPECT_FALSE(lock.locked());
    // The lines are taken once, without polling: both failures have to be logged by the time the
    // constructor returns.
    const auto lines = log.lines();
    // Looks for the text anywhere in a line, since the reason that follows the colon depends on
    // the connection error.
    auto said = [&](const std::string& start) {
        return std::ranges::any_of(lines, [&](const std::string& line) {
            return line.find(start) != std::string::npos;
        });
    };
    EXPECT_TRUE(said("[Lock] The screen saver's lock is not watched: ")) << lines.size();
    EXPECT_TRUE(said("[Lock] The session's lock is not watched: "));
}

// What text insertion's screen-lock test reads of a locked desktop.
TEST_F(DesktopServices, ALockedScreenIsTheLockScreensInputDesktop) {
    bool locked = false;
    auto desktop = std::make_unique<sim::SimDesktop>(100);
    // Kept to compare the wrapper's answer with the wrapped desktop's own. After the move it stays
    // valid only as long as the wrapper holds the desktop.
    sim::SimDesktop* inner = desktop.get();
    // The flag is captured by reference, so setting it later changes what the existing wrapper
    // answers; the lock state has to be asked at each call, not once at construction.
    auto windows = with_screen_lock(std::move(desktop), [&] { return locked; });
    EXPECT_EQ(windows->input_desktop_name(), inner->input_desktop_name());
    // The 100 given to the simulated desktop comes back through the wrapper, which changes the
    // desktop's name under lock but passes this call on.
    EXPECT_EQ(windows->current_process_id(), 100u);
    locked = true;
    EXPECT_EQ(windows->input_desktop_name(), std::u16string(u"Winlogon"));
}

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

TEST_F(DesktopServices, ATrayHostIsFoundWhereOneRuns) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    // A value here means that no host was found, and an empty optional that one runs, so the check
    // reads the other way round from the test's name.
    EXPECT_TRUE(missing_tray_host());
    // Every method call is answered with an empty tuple, the successful reply of a method without
    // results, so a registration would succeed too.
    BusService watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
                       [](const std::string&, GVariant*) { return g_variant_new("()"); });
    ASSERT_TRUE(watcher.owned());
    EXPECT_EQ(missing_tray_host(), std::nullopt);
}

}  // namespace
}  // namespace mt::platform::linux_impl
