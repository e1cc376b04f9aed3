// The Linux platform started beside a Wayland compositor and no X display: text reaches the
// application in front and the clipboard is the compositor's, through the Wayland parts the
// compositor offers. Where the compositor takes no typing from programs (mutter, KWin) the
// application in front is still known, by the road that desktop offers; with the desktop's
// remote-desktop portal on the bus (on mutter, a stand-in that hands the keys to mutter) text
// goes through it, and without one nothing claims to type. Mutter offers no clipboard.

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
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::compositor;
using testing::FootInFront;
using testing::front_window_of;
using testing::front_window_of_class;
using testing::NotesApp;
using testing::on_sway;
using testing::poll_until;
using testing::rig_keyboard;
using testing::run;

TEST(WaylandPlatform, TypesIntoTheApplicationInFrontAndHoldsTheClipboard) {
    if (!on_sway()) GTEST_SKIP() << "sway offers typing, windows and the clipboard";
    Platform p = make_linux_platform();
    ASSERT_TRUE(p.synthetic_input && p.foreground && p.clipboard);
    EXPECT_FALSE(p.synthetic_input->sends_shortcuts());

    const mt::testing::TemporaryFolder home;
    FootInFront foot((home.path() / "platform-typed.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());
    const auto foot_window = front_window_of_class(*p.foreground, "foot");
    ASSERT_TRUE(foot_window);
    EXPECT_EQ(p.foreground->window_process(*foot_window), std::optional<std::uint32_t>(foot.pid()));

    const std::vector<SyntheticKey> keys = {
        {0, u'o', false, true}, {0, u'k', false, true}, {kVkReturn, 0, false, false}};
    ASSERT_EQ(p.synthetic_input->send(keys, 1), keys.size());
    EXPECT_TRUE(poll_until([&] { return foot.typed() == "ok\n"; }, mt::testing::kEventLimit))
        << foot.typed();

    ASSERT_TRUE(p.clipboard->open(std::nullopt));
    ASSERT_TRUE(p.clipboard->empty());
    const std::vector<std::uint8_t> block = {'h', 0, 'i', 0, 0, 0};
    auto handle = p.clipboard->allocate_block(block);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(p.clipboard->set_data(kFormatUnicodeText, *handle));
    p.clipboard->close();
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("hi"));
}

TEST(WaylandPlatform, KnowsTheApplicationInFrontWhereNothingCanBeTyped) {
    if (on_sway()) GTEST_SKIP() << "sway takes typing";
    // Mutter's seat has no keyboard until one is added, and without it no window is in front.
    if (compositor() == "mutter") {
        ASSERT_EQ(rig_keyboard().error(), "");
    }
    Platform p = make_linux_platform();
    ASSERT_TRUE(p.foreground && p.synthetic_input);
    EXPECT_FALSE(p.synthetic_input->sends_shortcuts());

    NotesApp notes("Notes in front");
    WindowHandle window = 0;
    std::size_t sent = 1;
    // GTK's loop runs on this thread, as in the program; the accessibility bus is read on it.
    std::thread checks([&] {
        window = front_window_of(*p.foreground, notes.pid(), "Notes in front");
        const std::vector<SyntheticKey> keys = {{0, u'o', false, true}, {0, u'o', true, true}};
        sent = p.synthetic_input->send(keys, 1);
        p.event_loop->quit(0);
    });
    p.event_loop->run();
    checks.join();
    EXPECT_NE(window, 0u);
    EXPECT_EQ(sent, 0u);
}

TEST(WaylandPlatform, OnMutterTypesThroughThePortalAndOffersNoClipboard) {
    if (compositor() != "mutter")
        GTEST_SKIP() << "mutter takes text from programs only through the portal";
    testing::PortalBeforeMutter desktop;
    testing::StandInRemoteDesktop& portal = desktop.portal();
    ASSERT_TRUE(portal.owned());
    // The grant is kept with the program's state.
    const mt::testing::TemporaryFolder home;
    const auto state = home.path() / "state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    Platform p = make_linux_platform();
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(p.synthetic_input && p.clipboard);
    EXPECT_TRUE(p.synthetic_input->sends_shortcuts());
    EXPECT_FALSE(p.clipboard->reaches_applications());

    FootInFront foot((home.path() / "platform-portal.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());
    const auto keys = mt::testing::typed_keys(u"ok\n");
    ASSERT_EQ(p.synthetic_input->send(keys, 1), keys.size());
    EXPECT_TRUE(poll_until([&] { return foot.typed() == "ok\n"; }, mt::testing::kEventLimit))
        << foot.typed();
    EXPECT_TRUE(std::filesystem::exists(state / "Marrowtindle" / "remote-desktop-grant"));
}

}  // namespace
}  // namespace mt::platform::linux_impl
