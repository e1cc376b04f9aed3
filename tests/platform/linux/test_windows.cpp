// The real windows keep the contract of the simulated ones (one table of cases, both
// implementations), and show the pages of the page host, and nothing from elsewhere.

#include "desktop_session.h"

#include "platform/linux/gtk/gtk_desktop.h"
#include "platform/linux/gtk/page_origin.h"
#include "platform/sim/desktop_windows.h"
#include "platform/sim/monitors.h"
#include "support/error_text.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace mt::platform::linux_impl {
namespace {

using testing::pump_until;
using namespace std::chrono_literals;

WindowSpec definition(std::string label) {
    WindowSpec s;
    s.label = std::move(label);
    s.title = "Marrowtindle test " + s.label;
    s.inner_size = {320, 200};
    s.decorations = false;
    return s;
}

// One implementation under test, and how long its effects take to show.
struct WindowsUnderTest {
    std::unique_ptr<sim::SimMonitors> monitors;
    std::unique_ptr<DesktopWindows> windows;
    bool real = false;
    // The sim acts at once; the X server and the window manager answer later.
    bool settle(const std::function<bool()>& done) const {
        return real ? pump_until(done) : done();
    }
};

using Maker = WindowsUnderTest (*)();

WindowsUnderTest make_sim() {
    WindowsUnderTest t;
    t.monitors = std::make_unique<sim::SimMonitors>(std::vector{sim::default_sim_monitor()});
    t.windows = std::make_unique<sim::SimWindows>(*t.monitors);
    return t;
}

WindowsUnderTest make_real() {
    WindowsUnderTest t;
    t.windows = make_gtk_windows();
    t.real = true;
    return t;
}

class Windows : public ::testing::TestWithParam<Maker> {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
        under_test = GetParam()();
    }
    DesktopWindows& windows() { return *under_test.windows; }
    WindowsUnderTest under_test;
};

INSTANTIATE_TEST_SUITE_P(Kinds, Windows, ::testing::Values(&make_sim, &make_real),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Sim" : "Gtk");
                         });

TEST_P(Windows, AreFoundByLabelAndShowHideAndRefuseAnUnknownLabel) {
    EXPECT_EQ(mt::testing::error_text(windows().show("main")), kWindowNotFound);
    EXPECT_EQ(mt::testing::error_text(windows().inner_size("main")), kWindowNotFound);
    ASSERT_TRUE(windows().create(definition("main")));
    EXPECT_FALSE(windows().create(definition("main")));
    auto hidden = definition("overlay");
    hidden.visible = false;
    hidden.always_on_top = true;
    hidden.skip_taskbar = true;
    ASSERT_TRUE(windows().create(hidden));
    EXPECT_EQ(windows().labels(), (std::vector<std::string>{"main", "overlay"}));
    EXPECT_TRUE(windows().is_visible("main").value());
    EXPECT_FALSE(windows().is_visible("overlay").value());
    ASSERT_TRUE(windows().show("overlay"));
    ASSERT_TRUE(windows().hide("main"));
    EXPECT_TRUE(windows().is_visible("overlay").value());
    EXPECT_FALSE(windows().is_visible("main").value());
    EXPECT_TRUE(windows().set_always_on_top("overlay", false));
    EXPECT_EQ(windows().scale_factor("overlay").value(), 1.0);
}

TEST_P(Windows, MoveResizeAndFocusReachTheWindowAndItsEvents) {
    std::vector<WindowEventKind> seen;
    windows().set_event_handler([&](const WindowEvent& e) {
        seen.push_back(e.kind);
        return false;
    });
    ASSERT_TRUE(windows().create(definition("main")));
    ASSERT_TRUE(windows().set_outer_position("main", {140, 120}));
    ASSERT_TRUE(windows().set_inner_size("main", {360, 240}));
    EXPECT_TRUE(under_test.settle([&] {
        return windows().outer_position("main").value() == PhysicalPosition{140, 120} &&
               windows().inner_size("main").value() == PhysicalSize{360, 240};
    })) << windows().outer_position("main")->x << "," << windows().outer_position("main")->y;
    EXPECT_TRUE(under_test.settle([&] {
        return std::ranges::count(seen, WindowEventKind::Moved) > 0 &&
               std::ranges::count(seen, WindowEventKind::Resized) > 0;
    }));
    const auto monitor = windows().current_monitor("main").value();
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->full.contains({140, 120}));

    ASSERT_TRUE(windows().create(definition("recall")));
    ASSERT_TRUE(windows().focus("main"));
    EXPECT_TRUE(under_test.settle([&] { return windows().is_focused("main").value(); }));
    ASSERT_TRUE(windows().focus("recall"));
    EXPECT_TRUE(under_test.settle([&] {
        return windows().is_focused("recall").value() && !windows().is_focused("main").value();
    }));
}

TEST(PageOrigin, OnlyTheOwnOriginIsFollowedAndOnlyHttpsGoesToTheBrowser) {
    const std::string own = url_origin("http://127.0.0.1:4711/main.html#token=ab").value();
    EXPECT_EQ(own, "http://127.0.0.1:4711");
    const struct {
        const char* target;
        NavigationVerdict verdict;
    } cases[] = {
        {"http://127.0.0.1:4711/recall.html", NavigationVerdict::Follow},
        {"HTTP://127.0.0.1:4711/", NavigationVerdict::Follow},
        {"http://127.0.0.1:4712/", NavigationVerdict::Refuse},        // another port
        {"http://localhost:4711/", NavigationVerdict::Refuse},        // another host name
        {"https://example.org/help", NavigationVerdict::OpenInBrowser},
        {"http://example.org/", NavigationVerdict::Refuse},           // plain http leaves
        {"file:///etc/passwd", NavigationVerdict::Refuse},
        {"javascript:alert(1)", NavigationVerdict::Refuse},
        {"about:blank", NavigationVerdict::Refuse},
        {"not an address", NavigationVerdict::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_navigation(own, c.target), c.verdict) << c.target;
    }
}

// A loopback server of its own, on a thread, counting the requests of each path.
class PageServer {
  public:
    explicit PageServer(std::string page) : page_(std::move(page)) {
        server_.Get("/.*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            paths_.push_back(request.path);
            response.set_content(page_, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a loop that has begun.
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    void set_page(std::string page) {
        std::lock_guard lock(mutex_);
        page_ = std::move(page);
    }

  private:
    httplib::Server server_;
    mutable std::mutex mutex_;
    std::string page_;
    std::vector<std::string> paths_;
    int port_ = 0;
    std::thread thread_;
};

class RealWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
        windows = make_gtk_windows();
    }
    std::unique_ptr<DesktopWindows> windows;
};

TEST_F(RealWindow, ShowsItsPageOnTheScreen) {
    // The page's second animation frame begins once its first has been drawn: then it says so.
    PageServer pages(R"(<!doctype html><html><body style="margin:0;background:#3366cc">
        <h1 style="color:#ffffff;font:bold 40px sans-serif;margin:20px">Marrowtindle</h1>
        <script>requestAnimationFrame(() => requestAnimationFrame(() => fetch("/painted")));</script>
        </body></html>)");
    auto main = definition("main");
    main.url = "http://127.0.0.1:" + std::to_string(pages.port()) + "/main.html#token=00ff";
    main.position = LogicalPosition{60, 60};
    testing::OtherClient screen;
    ASSERT_TRUE(windows->create(main));
    testing::DrawnFrames frames(main.title);
    ASSERT_TRUE(frames.watching());
    // Starting WebKit's processes takes seconds on a loaded machine: the bounds only end a
    // broken desktop.
    ASSERT_TRUE(pump_until([&] { return std::ranges::count(pages.paths(), "/painted") > 0; }))
        << "the page never reported its first frame";
    // The window draws the page's frame when it reaches this process, about when the page
    // reports it: the screen is read now and after each frame the window draws from then on.
    // Where it was put, the window holds the page's colour and its heading.
    std::vector<std::uint32_t> pixels;
    int checked_after = -1;
    const bool shown = pump_until(
        [&] {
            if (frames.count() == checked_after) return false;
            checked_after = frames.count();
            testing::wait_for_own_drawing();
            pixels = screen.screen_pixels(60, 60, 320, 200);
            return std::ranges::count(pixels, 0x3366ccU) > 1000 &&
                   testing::most_common_colour_share(pixels) < 0.99;
        });
    EXPECT_TRUE(shown) << "the screen under the window is blank or not the page, after "
                       << checked_after << " frames drawn";
    // The token stays in the fragment: the server never sees it.
    for (const auto& path : pages.paths()) EXPECT_EQ(path.find("00ff"), std::string::npos);
}

TEST_F(RealWindow, NeverLeavesItsOwnOrigin) {
    PageServer elsewhere("<html><body>elsewhere</body></html>");
    const std::string foreign = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/away";
    PageServer pages("<html><body><script>"
                     "if (location.pathname === '/main.html') {"
                     "  window.open('" + foreign + "');"
                     "  location.href = '" + foreign + "';"
                     "  setTimeout(() => { location.href = '/second.html'; }, 300);"
                     "}</script></body></html>");
    auto main = definition("main");
    main.url = "http://127.0.0.1:" + std::to_string(pages.port()) + "/main.html";
    ASSERT_TRUE(windows->create(main));
    // The page's own navigation goes through; the foreign ones never reach the other server.
    EXPECT_TRUE(pump_until([&] { return std::ranges::count(pages.paths(), "/second.html") > 0; }));
    EXPECT_TRUE(elsewhere.paths().empty());
    EXPECT_EQ(windows->labels(), (std::vector<std::string>{"main"}));
}

// Each window's web view takes the shell's permission decision; a label without a window says so.
// (WebKit asks nothing here: with no capture device it refuses a microphone request before
// asking, and it answers a notification request of a page that no user touched by itself.)
TEST_F(RealWindow, TakesAPermissionHandlerPerWindow) {
    ASSERT_TRUE(windows->create(definition("main")));
    EXPECT_TRUE(windows->set_permission_handler(
        "main", [](WebPermission kind, std::string_view) { return kind == WebPermission::Microphone; }));
    EXPECT_TRUE(windows->set_permission_handler("main", {}));
    EXPECT_EQ(mt::testing::error_text(windows->set_permission_handler("nowhere", {})), kWindowNotFound);
}

}  // namespace
}  // namespace mt::platform::linux_impl
