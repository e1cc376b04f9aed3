// The application in front through KWin's plasma window-management protocol, on a real KWin
// with a real GTK application: its application id, title and process, another brought in front
// and a window brought back by request, each gone when it closes. The other compositors offer
// no such protocol: the record is not made and says why.

#include "platform/linux/notes_app.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "support/wait_limits.h"
#include "wayland_rig.h"

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::compositor;
using testing::front_window_of;
using testing::NotesApp;
using testing::poll_until;
using testing::utf8;

TEST(PlasmaWindows, NamesTheApplicationInFrontAndBringsAWindowBack) {
    if (compositor() != "kwin") GTEST_SKIP() << "KWin lists its windows";
    auto made = make_plasma_windows();
    ASSERT_TRUE(made) << made.error();
    ForegroundWindows& windows = **made;
    EXPECT_EQ(windows.foreground_window(), 0u);

    WindowHandle alpha_window = 0;
    {
        NotesApp alpha("Alpha");
        alpha_window = front_window_of(windows, alpha.pid());
        ASSERT_NE(alpha_window, 0u);
        EXPECT_EQ(utf8(windows.window_title(alpha_window, 64)), "Alpha");
        EXPECT_EQ(utf8(windows.window_class(alpha_window, 64)), "notes_app.py");
        {
            NotesApp beta("Beta");
            const WindowHandle beta_window = front_window_of(windows, beta.pid());
            ASSERT_NE(beta_window, 0u);
            const auto listed = windows.top_level_windows();
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(listed[0].window, beta_window);
            EXPECT_EQ(listed[1].window, alpha_window);
            EXPECT_EQ(listed[1].pid, static_cast<std::uint32_t>(alpha.pid()));

            ASSERT_TRUE(windows.set_foreground_window(alpha_window));
            EXPECT_EQ(front_window_of(windows, alpha.pid()), alpha_window);
            ASSERT_TRUE(windows.set_foreground_window(beta_window));
            EXPECT_EQ(front_window_of(windows, beta.pid()), beta_window);
        }
        EXPECT_EQ(front_window_of(windows, alpha.pid()), alpha_window);
        EXPECT_EQ(windows.top_level_windows().size(), 1u);
    }
    ASSERT_TRUE(
        poll_until([&] { return !windows.is_window(alpha_window); }, mt::testing::kEventLimit));
    EXPECT_EQ(windows.foreground_window(), 0u);
    EXPECT_FALSE(windows.window_process(alpha_window));
}

TEST(PlasmaWindows, IsNotMadeWhereTheCompositorIsNotKWin) {
    if (compositor() == "kwin") GTEST_SKIP() << "KWin lists its windows";
    auto made = make_plasma_windows();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("no plasma window-management protocol"), std::string::npos)
        << made.error();
}

}  // namespace
}  // namespace mt::platform::linux_impl
