// The application in front through the foreign-toplevel protocol, on a real compositor: the
// focused window is foot's, with its application id, title and process; it goes from the list
// when it closes. Mutter offers no such protocol: the record is not made and says why.

#include "platform/linux/notes_app.h"
#include "platform/linux/wayland/compositor_window_processes.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "wayland_rig.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::FootInFront;
using testing::on_sway;
using testing::poll_until;
using testing::utf8;

TEST(ForeignToplevelWindows, NamesTheApplicationInFrontAndForgetsItWhenItCloses) {
    if (!on_sway()) GTEST_SKIP() << "sway lists its windows";
    auto made = make_foreign_toplevel_windows();
    ASSERT_TRUE(made) << made.error();
    ForegroundWindows& windows = **made;
    EXPECT_EQ(windows.foreground_window(), 0u);

    WindowHandle window = 0;
    {
        const mt::testing::TemporaryFolder home;
        FootInFront foot((home.path() / "toplevel-typed.txt").string());
        ASSERT_TRUE(poll_until(
            [&] {
                window = windows.foreground_window();
                return window != 0 && utf8(windows.window_class(window, 64)) == "foot";
            },
            mt::testing::kEventLimit));
        EXPECT_EQ(windows.window_process(window), std::optional<std::uint32_t>(foot.pid()));
        EXPECT_NE(utf8(windows.window_title(window, 256)), "(none)");
        const auto path = windows.process_image_path(static_cast<std::uint32_t>(foot.pid()), 512);
        EXPECT_EQ(std::filesystem::path(utf8(path)).filename(), "foot");
        EXPECT_TRUE(windows.is_window(window));
        EXPECT_EQ(windows.window_thread(window), std::optional<ThreadId>(window));
        const auto listed = windows.top_level_windows();
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().window, window);
        EXPECT_EQ(listed.front().pid, static_cast<std::uint32_t>(foot.pid()));
        EXPECT_TRUE(listed.front().visible);
    }
    ASSERT_TRUE(poll_until([&] { return !windows.is_window(window); }, mt::testing::kEventLimit));
    EXPECT_EQ(windows.foreground_window(), 0u);
    EXPECT_FALSE(windows.window_process(window));
    EXPECT_FALSE(windows.window_class(window, 64));
}

// A GTK application whose application id is no program's name ("notes_app.py", run by
// python3) was named no process: sway's own socket names it.
TEST(ForeignToplevelWindows, NamesTheProcessOfAnApplicationIdThatIsNoProgramsName) {
    if (!on_sway()) GTEST_SKIP() << "sway lists its windows";
    auto made = make_foreign_toplevel_windows();
    ASSERT_TRUE(made) << made.error();
    ForegroundWindows& windows = **made;
    testing::NotesApp notes("Notes by another name");
    WindowHandle window = 0;
    ASSERT_TRUE(poll_until(
        [&] {
            window = windows.foreground_window();
            return window != 0 && utf8(windows.window_title(window, 256)) == "Notes by another name";
        },
        mt::testing::kEventLimit))
        << window << " " << utf8(windows.window_title(window, 256));
    EXPECT_EQ(windows.window_process(window), std::optional<std::uint32_t>(notes.pid()))
        << utf8(windows.window_class(window, 64));
}

// Hyprland's client list, in the form its socket answers "j/clients" with: the window of the
// class, the titled one before others; none without a process.
TEST(CompositorWindowProcesses, HyprlandsClientListNamesTheProcess) {
    const std::string clients = R"([
        {"class": "org.example.Notes", "title": "Other", "pid": 41},
        {"class": "org.example.Notes", "title": "Draft", "pid": 42},
        {"class": "kitty", "title": "Draft", "pid": -1}
    ])";
    EXPECT_EQ(window_process_in_hyprland_clients(clients, "org.example.Notes", "Draft"),
              std::optional<std::uint32_t>(42));
    EXPECT_EQ(window_process_in_hyprland_clients(clients, "org.example.Notes", "New"),
              std::optional<std::uint32_t>(41));
    EXPECT_EQ(window_process_in_hyprland_clients(clients, "kitty", "Draft"), std::nullopt);
    EXPECT_EQ(window_process_in_hyprland_clients("not json", "kitty", "Draft"), std::nullopt);
}

TEST(ForeignToplevelWindows, IsNotMadeWhereTheCompositorListsNoWindows) {
    if (on_sway()) GTEST_SKIP() << "mutter lists no windows to other programs";
    auto made = make_foreign_toplevel_windows();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("no foreign-toplevel protocol"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace mt::platform::linux_impl
