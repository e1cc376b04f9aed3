/*
 * Drives the insertion code against a simulated desktop, clipboard, input queue and clock: reading
 * a focused field, undoing a dictation, typing and pasting into an application. A test adds an
 * application, names it as the paste target, runs one delivery, then checks the field text, sent
 * keys, clipboard, shell calls or log. Order matters: the target is set before the paste, and
 * pacing.run_started() afterwards runs the queued work, without which an undo has no later
 * snapshot to compare and the user's clipboard is not restored. The undo tests build their own
 * fixture objects, since each case changes state that another would inherit.
 */
#include "insertion_fixture.h"
#include "services/text_insertion/insertion_messages.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

using ReaderTest = InsertionTest;
using platform::sim::SimAccessible;

TEST(TextHash, MatchesAnIndependentSipHash) {
    // Computed with a separate SipHash-1-3 written from its paper (zero keys).
    EXPECT_EQ(text_hash(u""), 0xbd60acb658c79e45u);
    EXPECT_EQ(text_hash(u"abc"), 0xd3a360288feb8bd1u);
    // The text mixes an accented letter, a CR LF pair and a character outside the basic plane (two
    // UTF-16 units), so a change in how units or line ends are fed to the hash shows here, where
    // plain "abc" would still pass.
    EXPECT_EQ(text_hash(u"h\u00e9llo\r\n\U0001F600"), 0xea6b167ebfcff55eu);
    // Different lengths, a negative number and one too large for 16 bits pin how the signed 32-bit
    // parts enter the hash.
    const std::int32_t a[] = {42, 1}, b[] = {-1, 7, 300000};
    EXPECT_EQ(runtime_id_hash(a), 0xc6dc2da8f93b2c63u);
    EXPECT_EQ(runtime_id_hash(b), 0x5da640e274eb49dfu);
}

TEST(CollapsedMatch, WhiteSpaceRunsCountAsOneSpace) {
    // Both sides are collapsed before comparing: the text becomes "see you at noon" and the sought
    // words "you at noon". The no-break space and the line feed count as white space like the
    // double blank.
    EXPECT_TRUE(collapsed_match("see you  at\u00A0noon", "you at\n noon", false));
    // A zero-width space beside a blank belongs to the same run, so the text ends in "two three".
    EXPECT_TRUE(collapsed_match("one two\u200B three", "two three", true));
    // With true the match has to reach the end of the text: "two three" is there, but "more"
    // follows it.
    EXPECT_FALSE(collapsed_match("one two three more", "two  three", true));
    // Sought text of white space alone matches nothing; collapsed to an empty string it would
    // otherwise be found in any field.
    EXPECT_FALSE(collapsed_match("anything", " \n ", false));
}

TEST_F(ReaderTest, AccessibleFieldsGiveSnapshotsOnlyWhenClear) {
    auto app = add_app("Chrome", 50, u"Chrome_RenderWidgetHostHWND", u"hello world");
    desktop.set_accessible(app.field, {});
    // The expected words carry two blanks and the field one, so this passes through the collapsed
    // comparison; the snapshot below with "hello there" fails on the same path.
    auto snap = snapshot_focused_field(insertion, 50, std::string("hello  world"));
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->size(), 6u);
    // "hello world" has 11 UTF-16 units.
    EXPECT_EQ((*snap)[0], 11u);
    EXPECT_EQ((*snap)[5], 2u);
    EXPECT_FALSE(snapshot_focused_field(insertion, 50, std::string("hello there")));

    struct Row {
        std::string name;
        std::function<void(SimAccessible&, platform::sim::SimField&)> change;
        // Whether a snapshot is expected at all; its contents are not compared in these rows.
        bool snapshot;
    };
    // Against the 11-unit text, an empty caret range at 14 is still accepted, while a range from
    // -1 to 14 is refused. A password, a selection, several ranges, a foreign process or a
    // read-only value also gives no snapshot.
    const Row rows[] = {
        {"password", [](auto& a, auto&) { a.password = true; }, false},
        {"selection", [](auto&, auto& f) { f.selection_end = 2; }, false},
        {"two ranges", [](auto& a, auto&) { a.selection_ranges = 2; }, false},
        {"caret range only", [](auto& a, auto&) { a.selection_ranges = 0; }, true},
        {"caret past the end", [](auto& a, auto&) { a.caret_range = std::pair(14L, 14L); }, true},
        {"caret wider than the text", [](auto& a, auto&) { a.caret_range = std::pair(-1L, 14L); },
         false},
        {"another process", [](auto& a, auto&) { a.process = 99; }, false},
        {"value pattern", [](auto& a, auto&) { a.pattern = SimAccessible::Pattern::Value; }, true},
        {"read-only value",
         [](auto& a, auto&) {
             a.pattern = SimAccessible::Pattern::Value;
             a.read_only = true;
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new accessible object with the caret at the text's end and
        // nothing selected, so the change made by the row before cannot decide this one.
        desktop.with_field(app.field, [&](auto& f) {
            f.accessible = SimAccessible{};
            f.caret = f.selection_end = f.text.size();
            row.change(*f.accessible, f);
        });
        EXPECT_EQ(snapshot_focused_field(insertion, 50, std::nullopt).has_value(), row.snapshot);
    }
}

TEST_F(ReaderTest, ChromiumFocusIsAskedAgainFortyMillisecondsApart) {
    auto app = add_app("Chrome", 50, u"Chrome_RenderWidgetHostHWND", u"hi");
    desktop.set_accessible(app.field, {SimAccessible::Pattern::Text, "Chrome"});
    // Three asks come back without a text pattern and the next one has it, which makes three waits
    // of 40 ms.
    desktop.with_field(app.field, [](auto& f) { f.accessible->asks_without_pattern = 3; });
    EXPECT_TRUE(snapshot_focused_field(insertion, 50, std::nullopt));
    const auto sleeps = pacing.take_sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 40ms), 3);
    // Still no pattern after six more asks, and no caret to read the window directly.
    desktop.with_field(app.field, [](auto& f) { f.accessible->asks_without_pattern = 10; });
    // The focus stays on the field but without a caret, which closes the direct reading of the
    // window as a second way to a snapshot.
    desktop.set_focus(desktop.window_thread(app.window).value(), app.field, false);
    EXPECT_FALSE(snapshot_focused_field(insertion, 50, std::nullopt));
    const auto more = pacing.take_sleeps();
    // The three waits of the first snapshot were taken above, so these six belong to the second
    // call, which gives up although the field would need ten asks.
    EXPECT_EQ(std::count(more.begin(), more.end(), 40ms), 6);
}

TEST_F(ReaderTest, HungReaderIsRefusedThenReplaced) {
    auto app = add_app("Slow", 50, u"Custom", u"text");
    desktop.set_accessible(app.field, {});
    desktop.with_field(app.field, [](auto& f) { f.accessible->hangs = true; });
    // Ends the wait for the reader once the desktop holds a hung call, so the time-out is reached
    // on a condition and not on real time.
    pacing.give_up = [this] { return desktop.hung_calls_waiting() > 0; };
    EXPECT_FALSE(snapshot_focused_field(insertion, 50, std::nullopt));  // timed out
    EXPECT_TRUE(log.has_message("[UIA] text reading timed out; refusing"));
    clock.advance(100ms);
    EXPECT_FALSE(snapshot_focused_field(insertion, 50, std::nullopt));
    EXPECT_TRUE(log.has_message("[UIA] previous text reading still running; refusing"));
    // The second request was refused without starting another reader: while one hangs, asking
    // again must not pile up threads.
    EXPECT_EQ(pacing.readers_started(), 1);

    // 3.5 s after the hung request began: a new reader serves the field.
    desktop.with_field(app.field, [](auto& f) { f.accessible->hangs = false; });
    // Without this the wait for the new reader could still be cut short, as the first hung call
    // has not been released yet.
    pacing.give_up = nullptr;
    clock.advance(3000ms);
    EXPECT_TRUE(snapshot_focused_field(insertion, 50, std::nullopt));
    EXPECT_TRUE(log.has_message("[UIA] text reader stuck in an app; starting a new one"));
    EXPECT_EQ(pacing.readers_started(), 2);
    // The first reader is still held in its call; letting it go allows its thread to finish before
    // the fixture is destroyed.
    desktop.release_hung_reads();
}

TEST_F(ReaderTest, EditControlSnapshotNeedsACaretAndFollowsIt) {
    auto app = add_app("Notepad", 40, u"Edit", u"abc");
    auto first = snapshot_focused_field(insertion, 40, std::nullopt);
    ASSERT_TRUE(first);
    // One entry fewer than the six of a snapshot read through the accessible object.
    EXPECT_EQ(first->size(), 5u);
    desktop.with_field(app.field, [](auto& f) { f.caret = 1; });
    const auto thread = desktop.window_thread(app.window).value();
    // The focus is set again after the caret changed, so that the position read from thread_focus
    // belongs to the new caret.
    desktop.set_focus(thread, app.field, true);
    auto focus = desktop.thread_focus(thread).value();
    // The caller passes the caret position itself; with the text still "abc", the different caret
    // is what makes this snapshot unequal to the first.
    auto moved = snapshot_edit_control(insertion, app.field, focus.caret_x + 8, 0, std::nullopt);
    EXPECT_NE(moved, first);
    desktop.set_focus(thread, app.field, false);
    EXPECT_FALSE(snapshot_focused_field(insertion, 40, std::nullopt));
}

// The empty TestBody makes the fixture a concrete class, so that a plain TEST can build as many as
// it needs. GoogleTest does not call SetUp on objects made this way, so whatever they need has to
// be ready after construction.
struct UndoCase : InsertionTest {
    void TestBody() override {}
    // Leaves "Dear world" in the field and a finished dictation record, the common starting point
    // of the undo rows.
    App paste_into_word() {
        auto app = add_app("WINWORD", 40, u"Edit", u"Dear ");
        set_take_paste_target(insertion, app.record());
        EXPECT_EQ(system_paste_transcription(insertion, {"world"}), true);
        for (const auto& name : pacing.started_names()) EXPECT_NE(name, "");
        pacing.run_started();  // the snapshot after the paste, the clipboard restore
        return app;
    }
};

TEST(Undo, OneCtrlZOnlyWhenEveryRulePasses) {
    struct Row {
        std::string name;
        // What happens between the paste and the undo; the untouched row does nothing and is the
        // one that may remove text.
        std::function<void(UndoCase&, const InsertionTest::App&)> after_paste;
        UndoOutcome outcome;
    };
    const Row rows[] = {
        {"untouched", [](auto&, auto&) {}, UndoOutcome::Removed},
        {"121 s later", [](auto& c, auto&) { c.clock.advance(121s); }, UndoOutcome::WentSomewhereElse},
        {"another window of the app",
         [](auto& c, auto&) { c.desktop.set_foreground(c.desktop.add_window({40})); },
         UndoOutcome::WentSomewhereElse},
        {"a key pressed", [](auto& c, auto&) { c.shell.input_counts = 5; }, UndoOutcome::TypedSince},
        {"caret moved",
         [](auto& c, const auto& app) {
             // Moving the caret in the field is followed by set_focus, so the desktop reports the
             // new caret too.
             c.desktop.with_field(app.field, [](auto& f) { f.caret = 0; });
             c.desktop.set_focus(c.desktop.window_thread(app.window).value(), app.field, true);
         },
         UndoOutcome::TypedSince},
        {"hooks not installed", [](auto& c, auto&) { c.shell.input_counts = std::nullopt; },
         UndoOutcome::CannotCheck},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, because rows move the clock, the foreground window or the
        // input counts, and a successful undo uses up the record.
        UndoCase c;
        const auto app = c.paste_into_word();
        row.after_paste(c, app);
        // The paste has already sent keys of its own, so the undo is measured as the difference.
        const auto keys_before = c.input.sent().size();
        auto outcome = scratch_last_dictation(c.insertion);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, row.outcome);
        // Ctrl+Z is two keys, each pressed and released: 4 events. A refused undo must send none,
        // not even a lone Ctrl.
        EXPECT_EQ(c.input.sent().size() - keys_before, row.outcome == UndoOutcome::Removed ? 4u : 0u);
        if (row.outcome == UndoOutcome::Removed) {
            EXPECT_EQ(c.field_text(app), "Dear ");
            // The record is gone after one removal, so a repeated command cannot undo the user's
            // earlier work.
            EXPECT_EQ(*scratch_last_dictation(c.insertion), UndoOutcome::WentSomewhereElse);
        }
    }
}

TEST(Undo, TerminalsUnreadableFieldsAndUnchangedLengthsAreRefused) {
    UndoCase terminal;
    terminal.add_app("cmd", 40, u"ConsoleWindowClass");
    set_take_paste_target(terminal.insertion, foreground_app(terminal.insertion));
    EXPECT_EQ(system_paste_transcription(terminal.insertion, {"dir"}), true);
    terminal.pacing.run_started();
    EXPECT_EQ(undo_last_dictation(terminal.insertion), UndoOutcome::Terminal);

    UndoCase unreadable;
    auto custom = unreadable.add_app("Custom", 40, u"CustomField");
    // The focus without a caret leaves this field unreadable, so there is nothing to compare and
    // the undo answers CannotCheck.
    unreadable.desktop.set_focus(unreadable.desktop.window_thread(custom.window).value(),
                                 custom.field, false);
    set_take_paste_target(unreadable.insertion, foreground_app(unreadable.insertion));
    EXPECT_EQ(system_paste_transcription(unreadable.insertion, {"x"}), true);
    unreadable.pacing.run_started();
    EXPECT_EQ(undo_last_dictation(unreadable.insertion), UndoOutcome::CannotCheck);

    UndoCase unchanged;
    auto app = unchanged.add_app("WINWORD", 40, u"Edit", u"Dear ");
    set_take_paste_target(unchanged.insertion, app.record());
    EXPECT_EQ(system_paste_transcription(unchanged.insertion, {"world"}), true);
    unchanged.pacing.run_started();
    {
        // A paste that left the field's length as it was.
        std::lock_guard lock(unchanged.insertion.last_dictation.mutex);
        auto& record = *unchanged.insertion.last_dictation.record;
        // The field really holds "Dear world"; making both snapshots equal shows that the undo
        // judges by the record. The inner scope gives the mutex back before the undo, which works
        // on the same record.
        record.before = record.after;
    }
    EXPECT_EQ(undo_last_dictation(unchanged.insertion), UndoOutcome::NotPasted);
    EXPECT_EQ(undo_outcome_message(UndoOutcome::NotPasted),
              "Nothing to remove: the last dictation did not reach that app.");
}

TEST(Undo, LockedScreenDuringTheScratchTakeDoesNothingAndClearsTheFlag) {
    UndoCase c;
    c.insertion.flags.screen_locked_during_take->store(true);
    // The lock is reported as an error, not as an UndoOutcome, so callers have to test the result
    // before reading the outcome.
    EXPECT_EQ(scratch_last_dictation(c.insertion),
              (std::expected<UndoOutcome, std::string>(std::unexpected(std::string(kScratchScreenLocked)))));
    EXPECT_FALSE(c.insertion.flags.screen_locked_during_take->load());
    // With the flag cleared, the second call reaches the ordinary checks and finds no dictation to
    // remove.
    EXPECT_EQ(scratch_last_dictation(c.insertion), UndoOutcome::WentSomewhereElse);
}

using TypingTest = InsertionTest;

TEST_F(TypingTest, RemoteTypingUsesKeysShiftAndUnicodeInput) {
    auto app = add_app("mstsc", 40, u"Edit", u"");
    // The CR LF pair must arrive as one line break, not two, as the expected field text shows.
    ASSERT_TRUE(type_text_into_target(insertion, app.record(), "Hi\r\n\tx\u20AC\U0001F600", 0));
    EXPECT_EQ(field_text(app), "Hi\n\tx\u20AC\U0001F600");
    const auto sent = input.sent();
    // The astral character went as two units in one batch.
    std::map<std::size_t, int> units_per_batch;
    for (const auto& key : sent) {
        // Counts key-down events alone; each unit also has a key-up, which would double the
        // figures.
        if (key.key.unicode && !key.key.key_up) ++units_per_batch[key.batch];
    }
    int pairs = 0;
    // The emoji is one surrogate pair, so one batch has two units; split over two batches, other
    // input could fall between the halves.
    for (const auto& [batch, units] : units_per_batch) pairs += units == 2;
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(units_per_batch.size(), 2u);  // the euro sign (AltGr) and the emoji
    // Shift was needed for the "H" and must not stay down for the letters after it or for the
    // user.
    EXPECT_FALSE(hook.key_down_now(platform::kVkShift));

    // A lower-case letter typed while the user holds Shift releases it first.
    hook.set_key_down(platform::kVkShift, true);
    ASSERT_TRUE(type_text_into_target(insertion, app.record(), "a", 0));
    // With Shift still down the field would have received "A".
    EXPECT_TRUE(field_text(app).ends_with("a"));
}

TEST_F(TypingTest, PartialInsertsAreResentAtMostThreeCalls) {
    add_app("mstsc", 40, u"Edit", u"");
    const std::array<platform::SyntheticKey, 4> batch = {
        {{0, u'a', false, true}, {0, u'a', true, true}, {0, u'b', false, true}, {0, u'b', true, true}}};
    // Each insert takes one event of the four: a down, a up, b down. The third call is the last,
    // so three events are sent, with a 20 ms pause between calls and none after the last.
    input.limit_inserts({1, 1, 1});
    send_batch_with_resend(insertion, batch);
    EXPECT_EQ(input.sent().size(), 3u);
    EXPECT_EQ(input.batches(), 3u);
    EXPECT_EQ(pacing.take_sleeps(), (std::vector<std::chrono::milliseconds>{20ms, 20ms}));
}

TEST_F(TypingTest, LockedScreenAfterActivationSendsNothing) {
    auto app = add_app("mstsc", 40, u"Edit", u"");
    // Windows shows its lock screen on the Winlogon desktop, so this is what the code meets when
    // the screen locks after the target was chosen.
    desktop.set_input_desktop(u"Winlogon");
    EXPECT_FALSE(type_text_into_target(insertion, app.record(), "x", 0));
    // Erasing follows the same rule as typing: backspaces are withheld as well.
    EXPECT_FALSE(erase_live_typed_text(insertion, app.record(), 3, true));
    EXPECT_TRUE(input.sent().empty());
}

using PreviousAppTest = InsertionTest;

TEST_F(PreviousAppTest, PastesIntoTheRememberedAppAndShowsTheMainWindowAgain) {
    auto word = add_app("WINWORD", 40, u"Edit", u"Dear ");
    // Remembers the application in front as the target, in place of a target set by hand.
    track_paste_target_cycle(insertion);
    shell.visible = {{"main", true}, {"overlay", true}};
    insertion.flags.system_recording->store(true);
    EXPECT_TRUE(paste_to_previous_app(insertion, "world", true));
    EXPECT_EQ(field_text(word), "Dear world");
    // Both windows are hidden before the paste so they cannot keep the focus; the main window
    // alone is shown again.
    EXPECT_EQ(shell.taken_calls(),
              (std::vector<std::string>{"hide overlay", "hide main", "show_main_window"}));
    EXPECT_EQ(shell.noted_position->x, 40);
    EXPECT_EQ(clipboard_text(), "world");
    // This road leaves no dictation record, so a later undo cannot touch the pasted text.
    EXPECT_EQ(scratch_last_dictation(insertion), UndoOutcome::WentSomewhereElse);
}

TEST_F(PreviousAppTest, ClosedTargetNoTargetOwnAppAndTheLock) {
    auto word = add_app("WINWORD", 40);
    set_take_paste_target(insertion, word.record());
    desktop.close_window(word.window);
    shell.visible = {{"main", true}};
    insertion.flags.system_recording->store(true);
    EXPECT_EQ(paste_to_previous_app(insertion, "x", false),
              (std::expected<void, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kCouldNotSwitchBack), "WINWORD", "Ctrl+V")))));
    EXPECT_EQ(shell.taken_calls(), (std::vector<std::string>{"hide main", "show_main_window"}));

    // The failed attempt left no target behind, so the same call now gives the other message. The
    // text still reaches the clipboard, as both messages promise.
    EXPECT_EQ(paste_to_previous_app(insertion, "y", false),
              (std::expected<void, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kNoAppToPasteInto), "Ctrl+V")))));
    EXPECT_EQ(clipboard_text(), "y");

    // The program itself as target is no failure: the call succeeds and "z" is left on the
    // clipboard.
    set_take_paste_target(insertion, ForegroundApp{"Marrowtindle", 1000, 1});
    EXPECT_TRUE(paste_to_previous_app(insertion, "z", false));

    insertion.flags.screen_locked_during_take->store(true);
    // The lock flag is looked at before the clipboard is written: "w" never gets there, and the
    // flag is cleared for the next take.
    EXPECT_FALSE(paste_to_previous_app(insertion, "w", true));
    EXPECT_FALSE(insertion.flags.screen_locked_during_take->load());
    EXPECT_EQ(clipboard_text(), "z");
}

TEST_F(PreviousAppTest, QuickRecallPasteAndItsFailures) {
    auto word = add_app("WINWORD", 40, u"Edit", u"");
    shell.visible = {{"recall", true}};
    // Blank text succeeds with nothing to do, even without a target; real text in the same state
    // fails on the next call.
    EXPECT_TRUE(paste_text_to_app(insertion, "   "));
    EXPECT_EQ(paste_text_to_app(insertion, "entry"),
              (std::expected<void, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kNoAppToPasteInto), "Ctrl+V")))));
    set_take_paste_target(insertion, word.record());
    EXPECT_TRUE(paste_text_to_app(insertion, "entry"));
    EXPECT_EQ(field_text(word), "entry");
    // Success uses up the target, while the failure further down keeps it so the user can try
    // again.
    EXPECT_FALSE(get_take_paste_target(insertion));

    // The target gone: Quick Recall comes back, the text stays on the clipboard.
    set_take_paste_target(insertion, word.record());
    desktop.close_window(word.window);
    // Empties the list of shell calls, so the check below sees those of the failed paste alone.
    shell.taken_calls();
    EXPECT_FALSE(paste_text_to_app(insertion, "again"));
    EXPECT_EQ(shell.taken_calls(),
              (std::vector<std::string>{"hide recall", "show recall", "watch recall 1"}));
    EXPECT_EQ(clipboard_text(), "again");
    EXPECT_TRUE(get_take_paste_target(insertion));

    // A locked screen after the wait: no key, the user's clipboard comes back.
    auto notes = add_app("Notes", 41, u"Edit", u"");
    set_take_paste_target(insertion, notes.record());
    clipboard.user_copy_text(u"user's");
    // Discards work queued by the earlier pastes; an old clipboard restore running later could
    // otherwise replace "user's" and hide what this paste does.
    pacing.drop_started();
    desktop.with_window(notes.window, [this](auto&) {});
    desktop.set_input_desktop(u"Winlogon");
    EXPECT_EQ(paste_text_to_app(insertion, "locked"),
              (std::expected<void, std::string>(std::unexpected(std::string(kScreenLockedNotPasted)))));
    EXPECT_EQ(field_text(notes), "");
    desktop.set_input_desktop(u"Default");
    pacing.run_started();
    EXPECT_EQ(clipboard_text(), "user's");
}

// A paste keystroke the desktop did not take is no success on either road: the reply says so,
// the text stays on the clipboard and Quick Recall comes back with its entry.
TEST_F(PreviousAppTest, AKeystrokeThatWasNotSentIsAFailure) {
    auto word = add_app("WINWORD", 40, u"Edit", u"");
    shell.visible = {{"recall", true}};
    set_take_paste_target(insertion, word.record());
    // The next insert takes no event at all, unlike a partial insert.
    input.limit_inserts({0});
    EXPECT_EQ(paste_text_to_app(insertion, "entry"),
              (std::expected<void, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kPasteKeyNotSent), "WINWORD", "Ctrl+V")))));
    EXPECT_EQ(shell.taken_calls(),
              (std::vector<std::string>{"hide recall", "show recall", "watch recall 1"}));
    EXPECT_TRUE(get_take_paste_target(insertion));
    // Set again for the second road; the target kept by the first failure is still there for it to
    // use.
    input.limit_inserts({0});
    EXPECT_EQ(paste_to_previous_app(insertion, "main", false),
              (std::expected<void, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kPasteKeyNotSent), "WINWORD", "Ctrl+V")))));
    EXPECT_EQ(clipboard_text(), "main");
    EXPECT_EQ(field_text(word), "");

    // Where only text is typed and no clipboard reaches applications, a refused typing keeps
    // the text in the program, as the reply says.
    input.type_text_only(true);
    clipboard.withhold_from_applications();
    set_take_paste_target(insertion, word.record());
    input.limit_inserts({0});
    EXPECT_EQ(paste_text_to_app(insertion, "typed"),
              (std::expected<void, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kTextNotTypedKept), "WINWORD")))));
    set_take_paste_target(insertion, std::nullopt);
    EXPECT_EQ(paste_text_to_app(insertion, "nowhere"),
              (std::expected<void, std::string>(std::unexpected(std::string(kNoAppKnownKept)))));
    // Still the text of the earlier paste: neither "typed" nor "nowhere" was written to a
    // clipboard that applications cannot read.
    EXPECT_EQ(clipboard_text(), "main");
}

TEST_F(PreviousAppTest, PrivateCopyLeavesTheUndoRecordAlone) {
    auto word = add_app("WINWORD", 40, u"Edit", u"Dear ");
    set_take_paste_target(insertion, word.record());
    EXPECT_EQ(system_paste_transcription(insertion, {"world"}), true);
    EXPECT_TRUE(copy_text_private(insertion, "copied"));
    // Zero under this Windows clipboard format keeps the copy out of the clipboard history.
    EXPECT_EQ(clipboard.marker("CanIncludeInClipboardHistory"), 0u);
    // The mutex is held to the end of the test, so the copy below must not take it, or it would
    // block itself.
    std::lock_guard lock(insertion.last_dictation.mutex);
    EXPECT_TRUE(insertion.last_dictation.record.has_value());
    // More failed opens than the copy is willing to retry, which brings out its error.
    clipboard.fail_opens(100);
    EXPECT_EQ(copy_text_private(insertion, "x"),
              (std::expected<void, std::string>(std::unexpected(std::string(kCouldNotCopy)))));
}

}  // namespace
}  // namespace mt::services::text_insertion
