/*
 * Checks the parts a delivery is built from one at a time: sending Backspaces and waiting for
 * modifiers, reading the focused field, judging the screen lock, bringing windows to the front and
 * telling kinds of application apart. Time is simulated, so a test reads either the sleeps that
 * were asked for or the distance the fake clock moved. Several tests change one desktop step by
 * step, and a later expectation then rests on what the earlier steps left behind.
 */
#include "app/hotkeys/hotkey_hook.h"
#include "insertion_fixture.h"
#include "platform/synthetic_input_tag.h"

namespace mt::services::text_insertion {
namespace {

using ms = std::chrono::milliseconds;
using KeysTest = InsertionTest;

TEST_F(KeysTest, BackspacePacingAndTheModifierWait) {
    send_backspaces(insertion, 7, false);
    // Each key is followed by 1 ms, and a group of up to six by 12 ms: seven keys make one full
    // group and a group of one. take_sleeps() also empties the list, so the next read shows new
    // sleeps only.
    EXPECT_EQ(pacing.take_sleeps(),
              (std::vector<ms>{1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 12ms, 1ms, 12ms}));
    // With the flag set each key is its own group and is followed by 20 ms.
    send_backspaces(insertion, 2, true);
    EXPECT_EQ(pacing.take_sleeps(), (std::vector<ms>{1ms, 20ms, 1ms, 20ms}));
    EXPECT_EQ(input.batches(), 9u);  // one call of press and release per Backspace

    // Count 0 sends nothing but still waits up to 2 s for a held modifier.
    hook.set_key_down(platform::kVkControl, true);
    send_backspaces(insertion, 0, false);
    const auto sleeps = pacing.take_sleeps();
    // 133 polls of 15 ms come to 1,995 ms, just short of the limit, so a 134th is needed and the
    // wait ends at 2,010 ms.
    EXPECT_EQ(sleeps.size(), 134u);  // 15 ms polls until 2,000 ms have passed
    EXPECT_EQ(input.batches(), 9u);
}

// With a limit of zero the answer is the state at that instant: no sleep, and a held key is still
// reported.
TEST_F(KeysTest, ModifierWaitWithNoTimeStillLooksOnce) {
    EXPECT_TRUE(wait_for_modifiers_released(insertion, 0ms));
    hook.set_key_down(platform::kVkRightWindows, true);
    EXPECT_FALSE(wait_for_modifiers_released(insertion, 0ms));
    EXPECT_TRUE(pacing.take_sleeps().empty());
}

TEST_F(KeysTest, StandardEditClassesAndTheirLengths) {
    // Letter case does not matter, but a class must be one of the known names: RichEdit60W looks
    // like a match and is refused.
    const std::pair<std::u16string, bool> classes[] = {
        {u"RICHEDIT50W", true}, {u"RichEdit60W", false}, {u"edit", true}, {u"RichEditD2DPT", true},
        {u"Chrome_RenderWidgetHostHWND", false}};
    for (const auto& [cls, standard] : classes) {
        const auto window = desktop.add_window({5, 0, cls});
        EXPECT_EQ(is_standard_edit_class(insertion, window), standard)
            << base::text::utf16::from_utf16(cls);
    }
    // Lengths are counted in characters as the user sees them: CR LF is one, and so is an emoji
    // made of two UTF-16 units.
    EXPECT_EQ(edit_control_length(u"a\r\nb"), 3u);
    EXPECT_EQ(edit_control_length(u"\U0001F600x"), 2u);
}

TEST_F(KeysTest, TypographicCharactersAreTypedPlain) {
    std::u16string typed;
    // Characters are converted one at a time without memory of the last, so one half of CR LF must
    // give nothing for a single line break to come out, while the ellipsis grows to three dots.
    for (char32_t c : std::u32string(U"\u2019\u2026\r\n\u2014\u00A0\u201Cx")) {
        char16_t buffer[2];
        typed += typing_text_for_char(c, buffer);
    }
    EXPECT_EQ(typed, u"'...\n- \"x");
}

TEST_F(KeysTest, SlowTargetCostsThreeSecondsOnceThenHalfASecond) {
    const auto app = add_app("Slow", 40);
    desktop.with_window(app.field, [](auto& w) { w.hung = true; });
    const auto start = clock.steady_now();
    wait_for_typing_target(insertion);
    EXPECT_EQ(clock.steady_now() - start, 3000ms);
    // Throws away the sleeps of the first, long wait so that the next check sees those of the
    // second alone.
    pacing.take_sleeps();
    wait_for_typing_target(insertion);
    EXPECT_TRUE(pacing.take_sleeps().empty());  // one check of at most 500 ms
    desktop.with_window(app.field, [](auto& w) { w.hung = false; });
    wait_for_typing_target(insertion);
}

TEST_F(KeysTest, ScreenLockRulesInOrder) {
    const auto app = add_app("Word", 40);
    EXPECT_FALSE(is_screen_locked(insertion));
    desktop.set_input_desktop(u"DEFAULT");
    EXPECT_FALSE(is_screen_locked(insertion));
    desktop.set_input_desktop(u"Winlogon");
    EXPECT_TRUE(is_screen_locked(insertion));
    // A desktop whose name cannot be read counts as locked, the cautious answer.
    desktop.set_input_desktop(std::nullopt);
    EXPECT_TRUE(is_screen_locked(insertion));
    desktop.set_input_desktop(u"Default");

    // A LogonUI process counts only in this program's session.
    desktop.add_running_process({77, u"LogonUI.exe"}, 2);
    EXPECT_FALSE(is_screen_locked(insertion));
    desktop.add_running_process({78, u"logonui.exe"}, 1);
    EXPECT_TRUE(is_screen_locked(insertion));
    // LogonUI is still running in session 1, so the answer changes because the list cannot be
    // read, which counts as not locked. The failure stays on for the rest of the test; without it
    // that process would decide each later check.
    desktop.fail_process_list(true);
    EXPECT_FALSE(is_screen_locked(insertion));

    // The lock application in front, by its name or, unreadable, by its title.
    desktop.add_process(90, {u"C:\\Windows\\SystemApps\\LockApp.exe"});
    const auto lock_window = desktop.add_window({90});
    desktop.set_foreground(lock_window);
    EXPECT_TRUE(is_screen_locked(insertion));
    desktop.add_process(91, {u""});
    const auto titled = desktop.add_window({91, 0, u"Windows.UI.Core", u"LockApp"});
    desktop.set_foreground(titled);
    EXPECT_TRUE(is_screen_locked(insertion));
    desktop.set_foreground(app.window);
    EXPECT_FALSE(is_screen_locked(insertion));
}

TEST_F(KeysTest, ActivationFallsBackToAVisibleWindowAndRestoresIt) {
    const auto word = add_app("Word", 40);
    const auto other = add_app("Other", 41);
    // Neither a window nor a process to look for, so the call gives up before asking the desktop
    // for anything.
    EXPECT_FALSE(activate_app_window(insertion, {"Nothing", 0, 0}));
    EXPECT_EQ(desktop.activation_requests(), 0);

    // A dead handle: the process's first visible, non-tool window.
    desktop.add_window({40, 0, u"Tip", u"", true, true});
    // Added after a visible tool window of the same process, which has to be passed over, and
    // minimized, so the call must also restore it.
    const auto second = desktop.add_window({40, 0, u"AppWindow", u"", true, false, true});
    desktop.close_window(word.window);
    desktop.set_foreground(other.window);
    EXPECT_TRUE(activate_app_window(insertion, word.record()));
    EXPECT_EQ(desktop.foreground_window(), second);
    EXPECT_FALSE(desktop.is_minimized(second));
    // Input threads joined to get the window in front must be separated again afterwards.
    EXPECT_EQ(desktop.attached_input_pairs(), 0);

    desktop.with_window(other.window, [](auto& w) { w.refuses_activation = true; });
    EXPECT_FALSE(activate_app_window(insertion, other.record()));
    EXPECT_TRUE(log.has_message("[Focus] activate_target: 'Other' did not come to the front"));
    // Spaces around the name and its letter case are ignored; the window found is the second one,
    // as the first is closed.
    EXPECT_TRUE(activate_window_by_name(insertion, "  word "));
    EXPECT_FALSE(activate_window_by_name(insertion, "Missing"));
    EXPECT_TRUE(log.has_message("[Focus] activate_app: no window found for 'Missing'"));
}

TEST_F(KeysTest, FocusedFieldReadsUpToTwoHundredThousandUnits) {
    const auto app = add_app("Notepad", 40, u"Edit", std::u16string(200'000, u'a'));
    EXPECT_TRUE(std::holds_alternative<FieldText>(read_focused_field(insertion, 40)));
    desktop.set_field(app.field, std::u16string(200'001, u'a'));
    EXPECT_TRUE(std::holds_alternative<FieldTooLong>(read_focused_field(insertion, 40)));
    desktop.set_field(app.field, u"a\r\nb");
    EXPECT_EQ(std::get<FieldText>(read_focused_field(insertion, 40)).length, 3u);
    // Process 40 is in front while 41 is asked for: the text of another application is refused,
    // not returned.
    EXPECT_EQ(std::get<FieldRefused>(read_focused_field(insertion, 41)).reason, kRefusedOtherWindow);
    desktop.with_window(app.field, [](auto& w) { w.hung = true; });
    EXPECT_EQ(std::get<FieldRefused>(read_focused_field(insertion, 40)).reason, kRefusedNoAnswer);
}

TEST_F(KeysTest, CheckedBackspacesResendWhatTheFieldDropped) {
    const auto app = add_app("Notepad", 40, u"Edit", std::u16string(400, u'x'));
    // 270 of the 300 arrive, leaving 130 characters where 100 are wanted; the missing 30 are sent
    // again.
    input.drop_backspaces(30);
    send_backspaces_checked(insertion, 300, false);
    EXPECT_EQ(field_text(app).size(), 100u);
    EXPECT_TRUE(log.has_message(
        "Live typing: 30 of 300 backspaces did not reach the app, sending them again"));
    EXPECT_TRUE(log.has_message("Live typing: 300 backspaces checked: 400 -> 100 chars, 100 wanted"));

    // Three shortfalls in a row: the third resend goes unchecked.
    desktop.set_field(app.field, std::u16string(400, u'x'));
    // The first send and two resends are lost whole, 300 each. The third resend loses 10, so 290
    // arrive and 400 becomes 110.
    input.drop_backspaces(300 + 300 + 300 + 10);
    send_backspaces_checked(insertion, 300, false);
    EXPECT_EQ(field_text(app).size(), 110u);
    int warnings = 0;
    for (const auto& line : log.lines()) {
        // The log still holds the first part's warning, but that one says "30 of 300" and does not
        // match.
        warnings += line.find("300 of 300 backspaces did not reach the app") != std::string::npos;
    }
    EXPECT_EQ(warnings, 3);
}

TEST_F(KeysTest, UnreadableFieldSendsSmallDeletionsAtOnceAndWaitsForLargeOnes) {
    const auto app = add_app("Notepad", 40, u"Edit", std::u16string(400, u'x'));
    // The window stays in front but no control has the focus, so there is no field whose length
    // could be compared.
    desktop.set_focus(desktop.window_thread(app.window).value(), 0);
    send_backspaces_checked(insertion, 150, false);
    const auto small = pacing.take_sleeps();
    EXPECT_EQ(std::count(small.begin(), small.end(), 60ms), 0);
    EXPECT_EQ(log.lines().size(), 0u);

    send_backspaces_checked(insertion, 300, false);
    const auto large = pacing.take_sleeps();
    EXPECT_EQ(std::count(large.begin(), large.end(), 60ms), 8);  // 480 ms of readiness retries
    EXPECT_TRUE(log.has_message(
        "Live typing: 300 backspaces not checked (no field has the focus)"));
}

TEST_F(KeysTest, TheRecordingHookTakesOurKeysAsOurOwn) {
    platform::sim::FakeClock hook_clock;
    app::HotkeyHook hotkey(hook, hook_clock, platform::kSyntheticInputTag);
    int presses = 0;
    ASSERT_TRUE(hotkey.install([&] { ++presses; }));
    ASSERT_TRUE(hotkey.keyboard_installed());
    // The default recording shortcut is Ctrl+Shift+Space; our keys include Ctrl and Shift.
    const std::uint64_t before =
        hotkey.state().hook_key_presses.load() + hotkey.state().hook_clicks.load();
    add_app("Word", 40);
    send_ctrl_v(insertion);
    // Shift is held around Space so that the keys come close to the recording shortcut, a stricter
    // trial than Ctrl+V alone.
    set_shift_state(insertion, true);
    send_keys(insertion, std::array<platform::SyntheticKey, 2>{{{0x20, 0, false, false},
                                                               {0x20, 0, true, false}}});
    set_shift_state(insertion, false);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(hotkey.state().hook_key_presses.load() + hotkey.state().hook_clicks.load(), before);
    for (const auto& sent : input.sent()) EXPECT_EQ(sent.tag, platform::kSyntheticInputTag);
}

TEST(TargetKinds, TerminalsAndRemoteDesktops) {
    EXPECT_TRUE(is_terminal_app("CMD.EXE"));
    EXPECT_TRUE(is_terminal_app("  cmd "));
    EXPECT_TRUE(is_terminal_app("WindowsTerminal"));
    // One ".exe" is removed and no more, which leaves "cmd.exe", and that is not a known name.
    EXPECT_FALSE(is_terminal_app("cmd.exe.exe"));
    EXPECT_FALSE(is_terminal_app("notepad"));
    EXPECT_TRUE(is_remote_desktop_app("C:\\Program Files\\Citrix\\wfica32.exe"));
    EXPECT_TRUE(is_remote_desktop_app("Microsoft Remote Desktop"));
    EXPECT_FALSE(is_remote_desktop_app("WINWORD"));
}

}  // namespace
}  // namespace mt::services::text_insertion
