// The program itself where the desktop falls short: a chord another application already holds,
// and a desktop without a tray host. Its log says each in a sentence, and the program runs on.

#include "desktop_session.h"
#include "managed_windows.h"
#include "poll_until.h"
#include "program_log.h"
#include "support/program_process.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace mt::platform::linux_impl {
namespace {

using testing::poll_until;

using namespace std::chrono_literals;

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The test session runs no tray host, and another application holds Quick Recall's chord
// (Ctrl+Alt+V) before the program starts.
TEST(ProgramWhereTheDesktopFallsShort, AHeldChordAndNoTrayHostAreSaidAndTheProgramRunsOn) {
    testing::OtherClient other;
    ASSERT_NE(other.display(), nullptr) << "no X display: run through scripts/desktop-session";
    Display* display = other.display();
    XGrabKey(display, XKeysymToKeycode(display, XK_v), ControlMask | Mod1Mask,
             DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);

    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux"});
    EXPECT_TRUE(poll_until([&] {
        return testing::shown_window_of(display, program.pid()).has_value();
    })) << "no main window appeared";
    const std::vector<std::string> said = {
        "[SETUP] Could not register the Quick Recall shortcut: The shortcut is already registered.",
        "No tray host runs on this desktop: the tray icon is not shown."};
    for (const auto& sentence : said) {
        EXPECT_TRUE(
            poll_until([&] { return testing::program_log(root.path()).contains(sentence); },
                mt::testing::kEventLimit))
            << sentence;
    }
    EXPECT_TRUE(exited_cleanly(program.signal_and_wait(SIGTERM)));
}

}  // namespace
}  // namespace mt::platform::linux_impl
