// Text typed into a native Wayland application (foot) through the input-method protocol on a
// real compositor: every character arrives, the first one included, in one piece whatever the
// layout would type, in texts sent back to back, to an application slow to answer or longer
// than one request; keys that are not text (a paste's Ctrl+V) are refused rather than lost
// silently. Mutter offers no such protocol: typing is not made and says why.

#include "base/text/utf16.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "support/test_files.h"
#include "support/typed_keys.h"
#include "support/wait_limits.h"
#include "wayland_rig.h"

#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using mt::testing::typed_keys;
using testing::FootInFront;
using testing::on_sway;
using testing::poll_until;

TEST(InputMethodTyping, TypesEveryCharacterIntoTheApplicationInFront) {
    if (!on_sway()) GTEST_SKIP() << "sway takes input methods";
    auto made = make_input_method_typing();
    ASSERT_TRUE(made) << made.error();
    SyntheticInput& typing = **made;
    EXPECT_FALSE(typing.sends_shortcuts());
    EXPECT_EQ(typing.key_for_char(u'a'), -1);

    const mt::testing::TemporaryFolder home;
    FootInFront foot((home.path() / "typed.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());
    // The first character, capitals without Shift, a character beyond the keyboard and one
    // outside the basic plane (a surrogate pair sent in two events).
    const auto first = typed_keys(u"Équipe naïve 🙂\n");
    ASSERT_EQ(typing.send(first, 1), first.size());
    // A paste's chord cannot go: nothing of it is sent.
    const std::vector<SyntheticKey> paste = {{kVkControl, 0, false, false},
                                             {'V', 0, false, false},
                                             {'V', 0, true, false},
                                             {kVkControl, 0, true, false}};
    EXPECT_EQ(typing.send(paste, 1), 0u);
    // Texts sent back to back, each before the application has answered the one before.
    for (const std::u16string_view word : {u"Shift ", u"is ", u"not ", u"needed: ", u"ABC\n"}) {
        const auto keys = typed_keys(word);
        ASSERT_EQ(typing.send(keys, 1), keys.size());
    }
    std::string expected = "Équipe naïve 🙂\nShift is not needed: ABC\n";
    // An application slow to answer is waited for: a text stamped before its answer to the one
    // before would be dropped.
    ASSERT_EQ(::kill(foot.pid(), SIGSTOP), 0);
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::kill(foot.pid(), SIGCONT);
    });
    for (const std::u16string_view word : {u"slow ", u"answers\n"}) {
        const auto keys = typed_keys(word);
        EXPECT_EQ(typing.send(keys, 1), keys.size());
    }
    resume.join();
    expected += "slow answers\n";
    // A text longer than one request goes in pieces, each after the answer to the one before.
    std::u16string lines;
    for (int line = 0; line < 80; ++line) {
        lines += u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + line % 26)) +
                 u" of a dictation longer than one request can carry.\n";
    }
    ASSERT_GT(lines.size(), 3900u);
    const auto long_text = typed_keys(lines);
    EXPECT_EQ(typing.send(long_text, 1), long_text.size());
    expected += base::text::utf16::from_utf16(lines);
    EXPECT_TRUE(poll_until([&] { return foot.typed() == expected; }, mt::testing::kEventLimit))
        << foot.typed();
}

TEST(InputMethodTyping, IsNotMadeWhereTheCompositorTakesNoInputMethod) {
    if (on_sway()) GTEST_SKIP() << "mutter takes no input method from programs";
    auto made = make_input_method_typing();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("no input-method protocol"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace mt::platform::linux_impl
