// The Linux platform on sway with XWayland: an X11 application in front is named by the X
// server, gets its keys through XTest and reads the compositor's clipboard as the X clipboard;
// a native Wayland application in front is still served by the compositor's own parts.

#include "base/text/utf16.h"
#include "platform/linux/notes_app.h"
#include "platform/linux/poll_until.h"
#include "platform/platform.h"
#include "support/test_files.h"
#include "support/typed_keys.h"
#include "support/wait_limits.h"
#include "wayland_rig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using mt::testing::typed_keys;
using testing::FootInFront;
using testing::front_window_of_class;
using testing::NotesApp;
using testing::paste_keys;
using testing::poll_until;
using testing::run;
using testing::write_clipboard_text;
using testing::x_clipboard_text;
using testing::xwayland_beside;

// "ok" and Return typed: the line reaches foot's file whole.
bool typed_line_reaches(SyntheticInput& input, const FootInFront& foot) {
    auto line = typed_keys(u"ok");
    // Return goes as a virtual key, pressed and then released, not as a character.
    line.push_back({kVkReturn, 0, false, false});
    line.push_back({kVkReturn, 0, true, false});
    // A send that took fewer events than it was given fails at once, without the wait. The
    // comparison is with the whole of what foot got, so a lost, doubled or stray character fails
    // too.
    return input.send(line, 1) == line.size() &&
           poll_until([&] { return foot.typed() == "ok\n"; }, mt::testing::kEventLimit);
}

TEST(XWaylandRoutes, AnX11ApplicationInFrontGoesTheX11WayAndAWaylandOneTheCompositors) {
    if (!xwayland_beside()) {
        GTEST_SKIP() << "needs sway with XWayland (MT_WAYLAND_XWAYLAND=1)";
    }
    Platform p = make_linux_platform();
    ASSERT_TRUE(p.synthetic_input && p.foreground && p.clipboard);

    NotesApp notes("X Notes", 0, NotesApp::Answers::promptly, "x11");
    ASSERT_TRUE(notes.wait_for("focused"));
    WindowHandle window = 0;
    // The poll writes each answer into window, so once it succeeds window holds the handle whose
    // process matched, and the title below is asked of that same window.
    ASSERT_TRUE(poll_until(
        [&] {
            window = p.foreground->foreground_window();
            return p.foreground->window_process(window) ==
                   std::optional<std::uint32_t>(notes.pid());
        },
        mt::testing::kEventLimit));
    const auto title = p.foreground->window_title(window, 64);
    EXPECT_EQ(title ? base::text::utf16::from_utf16(*title) : "", "X Notes");
    // The answer follows the application in front, not the platform object: true here with the X11
    // window, false from the same p once foot has the focus below.
    EXPECT_TRUE(p.synthetic_input->sends_shortcuts());

    const auto typed = typed_keys(u"é ok");
    ASSERT_EQ(p.synthetic_input->send(typed, 1), typed.size());
    ASSERT_TRUE(notes.wait_for("text é ok")) << notes.text();

    ASSERT_TRUE(run("printf %s 'the user copy' | wl-copy"));
    // Waits until an X client can read the copy made on the Wayland side. printf %s adds no
    // newline, so the texts can be compared whole.
    ASSERT_TRUE(poll_until([&] { return x_clipboard_text() == "the user copy"; },
                           mt::testing::kEventLimit));
    ASSERT_TRUE(write_clipboard_text(*p.clipboard, " pasted"));
    ASSERT_EQ(p.synthetic_input->send(paste_keys(), 1), paste_keys().size());
    // The paste must have arrived before the clipboard is written again, or the application could
    // read "the user copy" instead of " pasted".
    ASSERT_TRUE(notes.wait_for("text é ok pasted")) << notes.text();
    ASSERT_TRUE(write_clipboard_text(*p.clipboard, "the user copy"));
    EXPECT_TRUE(
        poll_until([&] { return x_clipboard_text() == "the user copy"; }, mt::testing::kEventLimit))
        << x_clipboard_text().value_or("(none)");

    const mt::testing::TemporaryFolder home;
    // Declared after home, so foot is ended before the folder object is destroyed.
    FootInFront foot((home.path() / "xwayland-foot.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());
    const auto foot_window = front_window_of_class(*p.foreground, "foot");
    ASSERT_TRUE(foot_window);
    EXPECT_EQ(p.foreground->window_process(*foot_window), std::optional<std::uint32_t>(foot.pid()));
    EXPECT_FALSE(p.synthetic_input->sends_shortcuts());
    EXPECT_TRUE(typed_line_reaches(*p.synthetic_input, foot)) << foot.typed();
}

// The XWayland server of this session, found by the display it serves; none when it runs not.
std::optional<pid_t> own_xwayland() {
    // /proc gives a command line as arguments each ended by a NUL. With DISPLAY :1 the wanted
    // start is Xwayland, NUL, :1, NUL, and the last NUL keeps :10 from matching. DISPLAY must be
    // set, which the caller has made sure of through xwayland_beside().
    const std::string wanted = std::string("Xwayland") + '\0' + std::getenv("DISPLAY") + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // An entry that is no process has no such file; the stream then fails to open, the line
        // stays empty and nothing matches.
        std::ifstream in(entry.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (line.starts_with(wanted)) {
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    return std::nullopt;
}

// Last in this file: the session's X server is gone after it.
TEST(XWaylandRoutes, WhenXWaylandGoesTheWaylandRoadStillServes) {
    if (!xwayland_beside()) {
        GTEST_SKIP() << "needs sway with XWayland (MT_WAYLAND_XWAYLAND=1)";
    }
    // Made while the X server still runs, so the same platform object has to live through its
    // loss.
    Platform p = make_linux_platform();
    ASSERT_TRUE(p.synthetic_input && p.foreground);
    const auto server = own_xwayland();
    ASSERT_TRUE(server);
    ASSERT_EQ(::kill(*server, SIGKILL), 0);
    // Signal 0 is not delivered, it only asks whether the process exists. A killed process still
    // counts until its parent has reaped it, hence the poll.
    ASSERT_TRUE(poll_until([&] { return ::kill(*server, 0) != 0; }, mt::testing::kEventLimit));

    const mt::testing::TemporaryFolder home;
    FootInFront foot((home.path() / "xwayland-gone-foot.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());
    const auto foot_window = front_window_of_class(*p.foreground, "foot");
    ASSERT_TRUE(foot_window);
    EXPECT_TRUE(typed_line_reaches(*p.synthetic_input, foot)) << foot.typed();
}

}  // namespace
}  // namespace mt::platform::linux_impl
