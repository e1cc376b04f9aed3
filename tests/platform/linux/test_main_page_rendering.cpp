// The main window on the real desktop draws the main page as the page tests' browser draws it:
// the picture the X server holds of the window, beside Chromium's of the same address, agree
// in layout and colour cell by cell once the page has started.

#include "desktop_session.h"
#include "managed_windows.h"
#include "page_rendering.h"
#include "shell_on_real_desktop.h"

#include "services/app_config/app_config.h"

#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

constexpr double kMatching = 0.98;

TEST(MainPageOnTheDesktop, TheScreenShowsThePageAsThePageTestsBrowserDrawsIt) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::ShellOnRealDesktop shell({.windows = true});
    auto& app = shell.app();
    const auto& main = app.config.windows.front();
    ASSERT_EQ(main.label, "main");
    const std::string url = app.pages->window_url("main").value();
    ASSERT_TRUE(app.platform.windows->create(services::app_config::window_description(main, url)));
    ASSERT_TRUE(app.platform.windows->show("main"));
    // The browser draws the same address meanwhile, from the same back end.
    auto drawing = std::async(std::launch::async, [&] {
        return testing::chromium_renders(url, main.inner_size.width, main.inner_size.height, 3s);
    });

    testing::OtherClient client;
    std::optional<testing::ClientWindow> window;
    ASSERT_TRUE(pump_until([&] {
        window = testing::shown_window_of(client.display(), getpid());
        return window && window->width == main.inner_size.width;
    })) << "no main window appeared";
    // The browser's picture, while GTK is served.
    ASSERT_TRUE(pump_until([&] { return drawing.wait_for(0s) == std::future_status::ready; }));
    const auto drawn = drawing.get();
    ASSERT_TRUE(drawn) << drawn.error();
    // The window's picture once the page has started (a plain background alone matches about
    // nine cells in ten: the text, the button and the ring around it must match too).
    testing::Picture screen{window->width, window->height, {}};
    double share = 0;
    pump_until(
        [&] {
            screen.pixels =
                testing::screen_pixels(window->x, window->y, window->width, window->height);
            share = testing::matching_cell_share(screen, *drawn, 32, 32, 12);
            return share >= kMatching;
        });
    if (share < kMatching) {
        testing::save_png(screen, "main-window-x11.png");
        testing::save_png(*drawn, "main-window-chromium.png");
    }
    EXPECT_GE(share, kMatching) << "see main-window-x11.png and main-window-chromium.png";
}

}  // namespace
}  // namespace mt::platform::linux_impl
