// Keys typed through the desktop's remote-desktop portal, against a portal of the test's own on
// the session bus: the keyboard session is opened once, its grant kept privately and brought
// back by the next run so that the user is not asked again; a declined request types nothing
// and says why; keys arrive in the order sent, as the symbols they type; a character the
// layout has no key for stops the whole text before any of it goes.

#include "bus_service.h"
#include "platform/linux/portals/portal_remote_desktop.h"
#include "remote_desktop_portal.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/typed_keys.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <iterator>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using mt::testing::typed_keys;
using testing::BusService;
using testing::PortalKey;
using testing::StandInRemoteDesktop;

std::vector<PortalKey> pressed(std::initializer_list<std::int32_t> keysyms) {
    std::vector<PortalKey> keys;
    for (const std::int32_t keysym : keysyms) {
        keys.push_back({keysym, true});
        keys.push_back({keysym, false});
    }
    return keys;
}

const std::vector<PortalKey> kWarmUp = pressed({0xffe1});

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LayoutWithout final : public LayoutKeysyms {
  public:
    explicit LayoutWithout(std::set<std::uint32_t> missing) : missing_(std::move(missing)) {}
    std::optional<bool> types(std::uint32_t keysym) const override {
        return !missing_.contains(keysym);
    }

  private:
    std::set<std::uint32_t> missing_;
};

class PortalTyping : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing::session_bus_address().empty())
            << "no session bus: run the test through scripts/desktop-session";
        ASSERT_TRUE(portal_.owned());
    }

    std::unique_ptr<SyntheticInput> typing(std::unique_ptr<LayoutKeysyms> layout = nullptr) {
        auto made = make_portal_typing({.grant_file = grant_, .layout = std::move(layout)});
        EXPECT_TRUE(made) << made.error();
        return made ? std::move(*made) : nullptr;
    }

    // Each test's own: runs of the suite beside each other must not share a grant.
    const mt::testing::TemporaryFolder home_;
    const std::filesystem::path folder_ = home_.path();
    const std::filesystem::path grant_ = folder_ / "state" / "remote-desktop-grant";
    StandInRemoteDesktop portal_;
};

TEST_F(PortalTyping, OpensAKeyboardSessionOnceAndTheNextRunBringsItsGrantBack) {
    mt::testing::LogCapture log(folder_ / "log.txt");
    {
        auto keys = typing();
        ASSERT_TRUE(keys);
        EXPECT_TRUE(keys->sends_shortcuts());
        // Latin-1 as it is, the rest of Unicode above 0x1000000 (a pair of units makes one
        // character), line ends as Return, and a paste's chord with the plain letter.
        auto batch = typed_keys(u"Hé€🙂\n");
        batch.insert(batch.end(), {{kVkControl, 0, false, false},
                                   {'V', 0, false, false},
                                   {'V', 0, true, false},
                                   {kVkControl, 0, true, false}});
        ASSERT_EQ(keys->send(batch, 1), batch.size());
        const auto seen = portal_.seen();
        auto expected = kWarmUp;
        for (const auto& key : pressed({'H', 0xe9, 0x10020ac, 0x101f642, 0xff0d})) {
            expected.push_back(key);
        }
        expected.insert(expected.end(),
                        {{0xffe3, true}, {'v', true}, {'v', false}, {0xffe3, false}});
        EXPECT_EQ(seen.keys, expected);
        EXPECT_EQ(seen.questions, 1);
        EXPECT_EQ(seen.grants_brought, std::vector<std::string>{""});
        EXPECT_EQ(seen.device_types, std::vector<std::uint32_t>{1});
        EXPECT_EQ(seen.persist_modes, std::vector<std::uint32_t>{2});
        // A second text goes through the same session, whole and in order however long (a
        // bus holds only so many unanswered calls of one connection).
        std::u16string line;
        std::vector<std::int32_t> symbols;
        for (int i = 0; i < 300; ++i) {
            line += static_cast<char16_t>(u'a' + i % 26);
            symbols.push_back('a' + i % 26);
        }
        ASSERT_EQ(keys->send(typed_keys(line), 1), 600u);
        const auto after = portal_.seen();
        EXPECT_EQ(after.sessions, 1);
        ASSERT_EQ(after.keys.size(), expected.size() + 600);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const PortalKey down{symbols[i], true}, up{symbols[i], false};
            ASSERT_EQ(after.keys[expected.size() + 2 * i], down) << i;
            ASSERT_EQ(after.keys[expected.size() + 2 * i + 1], up) << i;
        }
    }
    EXPECT_EQ(file_text(grant_), "grant-1");
    struct stat status {};
    ASSERT_EQ(::stat(grant_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto next_run = typing();
    ASSERT_TRUE(next_run);
    ASSERT_EQ(next_run->send(typed_keys(u"y"), 1), 2u);
    const auto seen = portal_.seen();
    EXPECT_EQ(seen.questions, 1) << "the grant kept from the first run was not brought back";
    EXPECT_EQ(seen.grants_brought, (std::vector<std::string>{"", "grant-1"}));
    EXPECT_EQ(file_text(grant_), "grant-2");
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("grant-"), std::string::npos) << line;
    }
}

TEST_F(PortalTyping, ADeclinedRequestTypesNothingSaysWhyAndTheNextTextAsksAgain) {
    mt::testing::LogCapture log(folder_ / "log.txt");
    auto keys = typing();
    ASSERT_TRUE(keys);
    portal_.answer_next_question(false);
    EXPECT_EQ(keys->send(typed_keys(u"lost?"), 1), 0u);
    EXPECT_TRUE(portal_.seen().keys.empty());
    EXPECT_FALSE(std::filesystem::exists(grant_));
    EXPECT_TRUE(log.has_message(
        "No text can be typed through the desktop's portal: the user declined to let the "
        "program type into other applications"));

    ASSERT_EQ(keys->send(typed_keys(u"ok"), 1), 4u);
    // The desktop may close the session: the next text opens another.
    portal_.close_session();
    ASSERT_EQ(keys->send(typed_keys(u"!"), 1), 2u);
    const auto seen = portal_.seen();
    EXPECT_EQ(seen.questions, 2);
    EXPECT_EQ(seen.sessions, 3);
    auto expected = kWarmUp;
    for (const auto& key : pressed({'o', 'k'})) expected.push_back(key);
    for (const auto& key : kWarmUp) expected.push_back(key);
    for (const auto& key : pressed({'!'})) expected.push_back(key);
    EXPECT_EQ(seen.keys, expected);
}

TEST_F(PortalTyping, ACharacterTheLayoutHasNoKeyForStopsTheWholeTextBeforeAnyOfItGoes) {
    auto keys = typing(std::make_unique<LayoutWithout>(std::set<std::uint32_t>{0xe9}));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->send(typed_keys(u"café"), 1), 0u);
    EXPECT_TRUE(portal_.seen().keys.empty());
    ASSERT_EQ(keys->send(typed_keys(u"cafe"), 1), 8u);
    EXPECT_EQ(portal_.seen().keys.size(), kWarmUp.size() + 8);
}

TEST(PortalTypingRoad, IsRefusedWithoutARemoteDesktopPortal) {
    const mt::testing::TemporaryFolder home;
    const auto grant = home.path() / "unused-grant";
    {
        auto none =
            make_portal_typing({.grant_file = grant, .probe_timeout = std::chrono::seconds(2)});
        ASSERT_FALSE(none);
        EXPECT_TRUE(none.error().starts_with("the desktop portal does not answer")) << none.error();
    }
    BusService other("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     R"(<node><interface name="org.freedesktop.portal.Notification">
                          <method name="AddNotification"><arg type="s" direction="in"/></method>
                        </interface></node>)",
                     [](const std::string&, GVariant*) { return g_variant_new("()"); });
    ASSERT_TRUE(other.owned());
    auto without =
        make_portal_typing({.grant_file = grant, .probe_timeout = std::chrono::seconds(2)});
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error(), "the desktop portal offers no remote desktop");
}

}  // namespace
}  // namespace mt::platform::linux_impl
