// The program itself on the real desktop: with a display it opens a real main window showing the
// main page; without one it runs headless, says why, and prints the main page's address.

#include "desktop_session.h"
#include "poll_until.h"
#include "program_log.h"
#include "support/program_process.h"
#include "support/test_files.h"

#include <csignal>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mt::platform::linux_impl {
namespace {

using testing::poll_until;

using namespace std::chrono_literals;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The viewable top-level window of process `pid` that the window manager lists, if any.
std::optional<ScreenRect> shown_window_of(Display* display, pid_t pid) {
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &left,
                           &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<ScreenRect> found;
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
        unsigned char* pid_data = nullptr;
        unsigned long pid_count = 0;
        if (XGetWindowProperty(display, windows[i], XInternAtom(display, "_NET_WM_PID", False), 0,
                               1, False, XA_CARDINAL, &type, &format, &pid_count, &left,
                               &pid_data) == Success &&
            pid_data != nullptr && pid_count == 1 &&
            *reinterpret_cast<const unsigned long*>(pid_data) == static_cast<unsigned long>(pid)) {
            XWindowAttributes attributes;
            Window child = 0;
            int x = 0;
            int y = 0;
            if (XGetWindowAttributes(display, windows[i], &attributes) &&
                attributes.map_state == IsViewable &&
                XTranslateCoordinates(display, windows[i], root, 0, 0, &x, &y, &child)) {
                found = ScreenRect{x, y, attributes.width, attributes.height};
            }
        }
        if (pid_data != nullptr) XFree(pid_data);
    }
    XFree(data);
    return found;
}

TEST(ProgramOnTheDesktop, OpensARealMainWindowShowingTheMainPage) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux"});
    testing::OtherClient client;
    ASSERT_NE(client.display(), nullptr) << "no X display: run through scripts/desktop-session";
    std::optional<ScreenRect> window;
    std::vector<std::uint32_t> pixels;
    const bool drawn = poll_until([&] {
        window = shown_window_of(client.display(), program.pid());
        if (!window || window->width < 200 || window->height < 200) return false;
        pixels = testing::screen_pixels(window->x, window->y, window->width, window->height);
        return testing::most_common_colour_share(pixels) < 0.95;
    });
    EXPECT_TRUE(drawn) << (window ? "the main window stays blank" : "no main window appeared");
    // With a window to show, nothing is printed for a browser to open.
    EXPECT_EQ(program.read_line(10ms), "");
    const int status = program.signal_and_wait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProgramOnTheDesktop, WithoutADisplayRunsHeadlessAndPrintsTheMainPageAddress) {
    const std::pair<const char*, std::string> cases[] = {
        {"DISPLAY=", "No X display is set (DISPLAY is empty)."},
        {"DISPLAY=:987", "The X display :987 cannot be opened."},
    };
    for (const auto& [display, why] : cases) {
        mt::testing::TemporaryFolder root;
        mt::testing::Program program(root.path(), {}, {display});
        const std::string line = program.read_line();
        EXPECT_TRUE(mt::testing::parse_url_line(line)) << display << ": " << line;
        // The log says why, before the address is printed.
        EXPECT_TRUE(testing::program_log(root.path())
                        .contains(why + " The program runs headless: its pages open in a browser"))
            << display;
        const int status = program.signal_and_wait(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << display;
    }
}

}  // namespace
}  // namespace mt::platform::linux_impl
