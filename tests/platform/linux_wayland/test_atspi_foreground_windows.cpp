// The application in front as the accessibility bus tells it, on a real mutter with a real GTK
// application: one already in front when the record is made, another brought in front, then
// each closed. Elsewhere the compositor tells it and this record is not chosen. The second
// answers nothing for a while just after it was brought in front, as a loaded machine's
// applications do: its title is the one the event told.

#include "platform/linux/accessibility/atspi_foreground_windows.h"
#include "platform/linux/gtk/glib_event_loop.h"
#include "platform/linux/loop_thread.h"
#include "platform/linux/notes_app.h"
#include "platform/linux/poll_until.h"
#include "support/wait_limits.h"
#include "wayland_rig.h"

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::compositor;
using testing::front_window_of;
using testing::NotesApp;
using testing::poll_until;
using testing::rig_keyboard;
using testing::utf8;

TEST(AtspiForegroundWindows, FollowsTheApplicationInFrontUntilItCloses) {
    if (compositor() != "mutter") GTEST_SKIP() << "on GNOME the accessibility bus tells it";
    ASSERT_EQ(rig_keyboard().error(), "");
    // GLib's main loop on a thread of its own, as GTK's runs in the program.
    testing::LoopThread glib(make_glib_event_loop());
    WindowHandle alpha_window = 0;
    WindowHandle beta_window = 0;
    std::unique_ptr<ForegroundWindows> windows;
    {
        NotesApp alpha("Alpha");
        ASSERT_TRUE(alpha.wait_for("focused"));
        // Made with a window already in front: the bus said so before anyone listened.
        windows = make_atspi_foreground_windows(glib.loop());
        alpha_window = front_window_of(*windows, alpha.pid(), "Alpha");
        ASSERT_NE(alpha_window, 0u);
        EXPECT_EQ(utf8(windows->window_class(alpha_window, 64)), "notes_app.py");
        EXPECT_TRUE(windows->is_window(alpha_window));
        {
            NotesApp beta("Beta", 0, NotesApp::Answers::late_once_focused);
            ASSERT_TRUE(beta.wait_for("focused"));
            beta_window = front_window_of(*windows, beta.pid(), "Beta");
            ASSERT_NE(beta_window, 0u);
            EXPECT_NE(beta_window, alpha_window);
            const auto listed = windows->top_level_windows();
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(listed[0].window, beta_window);
            EXPECT_EQ(listed[0].pid, static_cast<std::uint32_t>(beta.pid()));
            EXPECT_EQ(listed[1].window, alpha_window);
            // GNOME lets no program bring another's window to the front.
            EXPECT_FALSE(windows->set_foreground_window(alpha_window));
        }
        // Beta closed: mutter gives the focus back to Alpha, whose window keeps its handle.
        EXPECT_EQ(front_window_of(*windows, alpha.pid(), "Alpha"), alpha_window);
        EXPECT_FALSE(windows->is_window(beta_window));
        EXPECT_FALSE(windows->window_process(beta_window));
    }
    ASSERT_TRUE(
        poll_until([&] { return !windows->is_window(alpha_window); }, mt::testing::kEventLimit));
    EXPECT_EQ(windows->foreground_window(), 0u);
    EXPECT_TRUE(windows->top_level_windows().empty());
    windows.reset();
}

}  // namespace
}  // namespace mt::platform::linux_impl
