#include "app/hotkeys/hotkey_processor.h"

#include <set>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

constexpr std::uint64_t kTag = 0x4D54'0001;

class FakeKeys final : public KeyStateReader {
  public:
    bool is_down(std::uint32_t vk) const override { return down.count(vk) != 0; }
    std::set<std::uint32_t> down;
};

// One step of a table: the event, the time it arrives, the keys physically down at that moment
// and what the hook must answer.
struct Step {
    KeyboardEvent event;
    std::uint64_t now;
    std::set<std::uint32_t> held;
    HookVerdict verdict;
    std::uint64_t presses_after;
};

KeyboardEvent down(std::uint32_t vk, std::uint32_t time = 0) {
    return {kMsgKeyDown, vk, time, false, 0};
}
KeyboardEvent up(std::uint32_t vk, std::uint32_t time = 0) {
    return {kMsgKeyUp, vk, time, false, 0};
}
KeyboardEvent own(KeyboardEvent e) {
    e.injected = true;
    e.extra_info = kTag;
    return e;
}

class HotkeyProcessorTest : public ::testing::Test {
  protected:
    void SetUp() override { state.current_hook_generation = 1; }

    void run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            keys.down = s.held;
            // Distinct time stamps keep the events apart for the duplicate check.
            KeyboardEvent e = s.event;
            if (e.time == 0) e.time = static_cast<std::uint32_t>(i + 1);
            EXPECT_EQ(process_keyboard_event(state, 1, e, s.now, keys, kTag), s.verdict)
                << "step " << i;
            EXPECT_EQ(state.hook_key_presses.load(), s.presses_after) << "step " << i;
        }
    }

    HotkeyHookState state;
    FakeKeys keys;
};

const std::set<std::uint32_t> kCtrlShift{kVkControl, kVkShift, kVkLeftControl, kVkLeftShift};

TEST_F(HotkeyProcessorTest, DefaultChordIsSwallowedOnceAndTheRestPasses) {
    run({
        {down(kVkLeftControl), 1000, {kVkControl, kVkLeftControl}, HookVerdict::Pass, 0},
        {down(kVkLeftShift), 1001, kCtrlShift, HookVerdict::Pass, 0},
        {down(32), 1002, kCtrlShift, HookVerdict::SwallowAndStart, 0},
        {up(32), 1003, kCtrlShift, HookVerdict::Pass, 0},
        {up(kVkLeftShift), 1004, {kVkControl}, HookVerdict::Pass, 0},
        {up(kVkLeftControl), 1005, {}, HookVerdict::Pass, 0},
    });
    EXPECT_EQ(state.tracked_modifiers.load(), 0u);
}

TEST_F(HotkeyProcessorTest, ModifiersMustMatchExactly) {
    auto with = [](std::set<std::uint32_t> s, std::uint32_t vk) {
        s.insert(vk);
        return s;
    };
    run({
        // Alt must be up for the default chord.
        {down(32), 1000, with(kCtrlShift, kVkMenu), HookVerdict::Pass, 1},
        // Shift missing.
        {down(32), 2000, {kVkControl}, HookVerdict::Pass, 2},
        // Windows key held.
        {down(32), 3000, with(kCtrlShift, kVkRightWin), HookVerdict::Pass, 3},
        // Space alone is an ordinary key press.
        {down(32), 4000, {}, HookVerdict::Pass, 4},
        {down(32), 5000, kCtrlShift, HookVerdict::SwallowAndStart, 4},
    });
}

TEST_F(HotkeyProcessorTest, RightWindowsKeyMatchesAWindowsChord) {
    state.replace_recording_hotkey({'K', false, false, false, true});
    run({
        {down('K'), 1000, {kVkRightWin}, HookVerdict::SwallowAndStart, 0},
        {down('K'), 2000, {kVkLeftWin}, HookVerdict::SwallowAndStart, 0},
        {down('K'), 3000, {}, HookVerdict::Pass, 1},
    });
}

TEST_F(HotkeyProcessorTest, DebouncesPressesWithin200Ms) {
    run({
        {down(32), 1000, kCtrlShift, HookVerdict::SwallowAndStart, 0},
        {down(32), 1150, kCtrlShift, HookVerdict::Swallow, 0},
        {down(32), 1199, kCtrlShift, HookVerdict::Swallow, 0},
        // Measured from the last accepted press, not from the swallowed repeats.
        {down(32), 1200, kCtrlShift, HookVerdict::SwallowAndStart, 0},
        {down(32), 1399, kCtrlShift, HookVerdict::Swallow, 0},
        {down(32), 1400, kCtrlShift, HookVerdict::SwallowAndStart, 0},
    });
}

TEST_F(HotkeyProcessorTest, OnlyInjectedAndTaggedEventsAreTheProgramsOwn) {
    KeyboardEvent injected_only = down(32);
    injected_only.injected = true;
    KeyboardEvent tagged_only = down(32);
    tagged_only.extra_info = kTag;
    KeyboardEvent wrong_tag = own(down('A'));
    wrong_tag.extra_info = kTag + 1;
    run({
        {own(down(32)), 1000, kCtrlShift, HookVerdict::Pass, 0},
        {own(down('A')), 1100, {}, HookVerdict::Pass, 0},
        {injected_only, 2000, kCtrlShift, HookVerdict::SwallowAndStart, 0},
        {tagged_only, 3000, kCtrlShift, HookVerdict::SwallowAndStart, 0},
        {wrong_tag, 3100, {}, HookVerdict::Pass, 1},
    });
}

TEST_F(HotkeyProcessorTest, TrustsTrackedModifiersFor999MsAfterOwnModifierEvents) {
    run({
        // The user holds Ctrl and Shift.
        {down(kVkLeftControl), 1000, {kVkControl}, HookVerdict::Pass, 0},
        {down(kVkLeftShift), 1001, {kVkControl, kVkShift}, HookVerdict::Pass, 0},
        // The program's own typing releases Shift; the key state now says Shift is up.
        {own(up(kVkShift)), 2000, {kVkControl}, HookVerdict::Pass, 0},
        {down(32), 2999, {kVkControl}, HookVerdict::SwallowAndStart, 0},
        // 1000 ms after the own event the key state decides again.
        {down(32), 3000, {kVkControl}, HookVerdict::Pass, 1},
    });
    EXPECT_EQ(state.tracked_modifiers.load(), kModCtrl | kModShift);
}

TEST_F(HotkeyProcessorTest, OneBitCoversBothSidesOfAModifier) {
    run({
        {down(kVkLeftShift), 1000, {}, HookVerdict::Pass, 0},
        {down(kVkRightShift), 1001, {}, HookVerdict::Pass, 0},
        {up(kVkRightShift), 1002, {}, HookVerdict::Pass, 0},
    });
    EXPECT_EQ(state.tracked_modifiers.load() & kModShift, 0u);
}

TEST_F(HotkeyProcessorTest, CountsOnlyTheUsersOrdinaryKeyDowns) {
    KeyboardEvent sys_down{kMsgSysKeyDown, 'F', 0, false, 0};
    run({
        {down(kVkCapital), 1000, {}, HookVerdict::Pass, 0},
        {down(kVkLeftMenu), 1001, {}, HookVerdict::Pass, 0},
        {sys_down, 1002, {kVkMenu}, HookVerdict::Pass, 1},
        {up('F'), 1003, {}, HookVerdict::Pass, 1},
        {down('A'), 1004, {}, HookVerdict::Pass, 2},
        {own(down('B')), 1005, {}, HookVerdict::Pass, 2},
        {down(kVkRightWin), 1006, {}, HookVerdict::Pass, 2},
    });
}

TEST_F(HotkeyProcessorTest, AnOlderHookPassesWhatTheCurrentOneSaw) {
    KeyboardEvent e = down(32, 77);
    keys.down = kCtrlShift;
    state.current_hook_generation = 2;
    EXPECT_EQ(process_keyboard_event(state, 2, e, 1000, keys, kTag), HookVerdict::SwallowAndStart);
    EXPECT_EQ(process_keyboard_event(state, 1, e, 1000, keys, kTag), HookVerdict::Pass);
    // An event the current hook missed is handled by the older one as the current would.
    EXPECT_EQ(process_keyboard_event(state, 1, down(32, 78), 1300, keys, kTag),
              HookVerdict::SwallowAndStart);
    // Not on a hook thread at all.
    EXPECT_EQ(process_keyboard_event(state, 0, down(32, 79), 2000, keys, kTag), HookVerdict::Pass);
}

TEST_F(HotkeyProcessorTest, MouseHookCountsTheUsersButtonPresses) {
    const MouseEvent events[] = {
        {kMsgLeftButtonDown, 1, false},   {kMsgRightButtonDown, 2, false},
        {kMsgMiddleButtonDown, 3, false}, {kMsgLeftButtonDown, 4, true},
        {0x0202 /* left up */, 5, false}, {0x0200 /* move */, 6, false},
    };
    for (const auto& e : events) EXPECT_EQ(process_mouse_event(state, 1, e), HookVerdict::Pass);
    EXPECT_EQ(state.hook_clicks.load(), 3u);
    // The same event seen again by an older hook is not counted twice.
    EXPECT_EQ(process_mouse_event(state, 0, events[0]), HookVerdict::Pass);
    state.current_hook_generation = 2;
    EXPECT_EQ(process_mouse_event(state, 2, {kMsgLeftButtonDown, 9, false}), HookVerdict::Pass);
    EXPECT_EQ(process_mouse_event(state, 1, {kMsgLeftButtonDown, 9, false}), HookVerdict::Pass);
    EXPECT_EQ(state.hook_clicks.load(), 4u);
}

TEST(HotkeyEventIdentity, PacksMessageTimeAndKey) {
    EXPECT_EQ(keyboard_event_id({kMsgKeyDown, 0x20, 0xABCDEF01, false, 0}),
              0x0020'ABCD'EF01'0100ull);
    EXPECT_EQ(mouse_event_id({kMsgLeftButtonDown, 0x12345678, false}), 0x1234'5678'0201ull);
}

}  // namespace
}  // namespace mt::app
