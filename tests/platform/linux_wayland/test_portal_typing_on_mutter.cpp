// Text typed into a native Wayland application (foot) on a real mutter through the program's
// remote-desktop portal road: a portal of the test's own on the session bus hands each session
// and key to mutter's own remote-desktop service, as GNOME's portal does. Every character
// arrives, the first one included, with the seat's keymap choosing the keys (capitals and
// symbols through Shift); a character the layout has no key for stops its text whole.

#include "platform/linux/poll_until.h"
#include "platform/linux/portals/portal_remote_desktop.h"
#include "platform/linux/remote_desktop_portal.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "support/test_files.h"
#include "support/typed_keys.h"
#include "support/wait_limits.h"
#include "wayland_rig.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using mt::testing::typed_keys;
using testing::compositor;
using testing::FootInFront;
using testing::poll_until;

TEST(PortalTypingOnMutter, TypesEveryCharacterIntoFootThroughMuttersRemoteDesktop) {
    if (compositor() != "mutter") {
        GTEST_SKIP() << "mutter's remote desktop stands behind GNOME's portal";
    }
    testing::PortalBeforeMutter desktop;
    testing::StandInRemoteDesktop& portal = desktop.portal();
    ASSERT_TRUE(portal.owned());

    // The test's own folder: the rig may run beside others on the machine.
    const mt::testing::TemporaryFolder home;
    FootInFront foot((home.path() / "portal-typed.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());
    auto keymap = make_compositor_keymap();
    ASSERT_TRUE(keymap) << keymap.error();
    const auto grant = home.path() / "mutter-grant";
    auto made = make_portal_typing({.grant_file = grant, .layout = std::move(*keymap)});
    ASSERT_TRUE(made) << made.error();
    SyntheticInput& typing = **made;

    const auto first = typed_keys(u"Hello, GNOME: ~@#$%^&*()_+{}|:\"<>? [x]\tend\n");
    ASSERT_EQ(typing.send(first, 1), first.size());
    // The US layout has no key for é: nothing of that line goes.
    EXPECT_EQ(typing.send(typed_keys(u"café\n"), 1), 0u);
    const auto last = typed_keys(u"second line\n");
    ASSERT_EQ(typing.send(last, 1), last.size());
    EXPECT_TRUE(poll_until(
        [&] {
            return foot.typed() == "Hello, GNOME: ~@#$%^&*()_+{}|:\"<>? [x]\tend\nsecond line\n";
        },
        mt::testing::kEventLimit))
        << foot.typed();
    EXPECT_EQ(portal.seen().sessions, 1);
}

}  // namespace
}  // namespace mt::platform::linux_impl
