/*
 * Drives whole paste deliveries through a simulated desktop, clipboard, keyboard and shell, then
 * compares the reply with what each of them was left holding. A test changes the simulated world
 * first, calls the paste second and inspects the world last, because the paste reads the take's
 * state when it is called and may clear it. One table walks through the refusals and fallbacks;
 * the later tests follow terminal paste keys, live-typed corrections, the application name noted
 * in the history and the jobs started after a paste.
 */
#include "insertion_fixture.h"
#include "services/correction/correction_switches.h"
#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/history/transcription_history.h"
#include "services/text_insertion/insertion_messages.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

using Reply = std::expected<bool, std::string>;

// The fixture made usable as a plain local object, so one test can build a fresh world per table
// row. GoogleTest leaves TestBody pure virtual, hence the empty override. The framework does not
// run SetUp or TearDown on such an object, only its constructor and destructor take part.
struct Scenario : InsertionTest {
    void TestBody() override {}

    // Word in front with an edit control; remembered as the take's start application.
    App word() {
        // Process id 40 matters to the callers: some rows register another program under the same
        // id afterwards, which changes what runs behind the window while the remembered record
        // keeps the name WINWORD.
        auto app = add_app("WINWORD", 40, u"Edit", u"Dear ");
        set_take_paste_target(insertion, app.record());
        main_app = app;
        return app;
    }
    // Stays empty in a row that never calls word(), so it may be dereferenced only where the row
    // expects some field text.
    std::optional<App> main_app;
    // After a call: the take's state is consumed whatever the outcome.
    void expect_take_consumed() {
        EXPECT_EQ(insertion.flags.live_typed_count->load(), 0u);
        EXPECT_EQ(insertion.targets.stop_front_app.get(), StopFront(StopNotSeen{}));
        EXPECT_FALSE(get_take_paste_target(insertion));
    }
    // Also true when nothing was written at all, so it says nothing about whether a write took
    // place; the clipboard text is compared separately for that.
    bool every_write_private() {
        for (const auto& w : clipboard.observed_writes()) {
            if (!w.marked_private) return false;
        }
        return true;
    }
    bool has_record() {
        // The record is shared state guarded by this mutex, so even a look at whether it exists
        // takes the lock.
        std::lock_guard lock(insertion.last_dictation.mutex);
        return insertion.last_dictation.record.has_value();
    }
};

// The patterns are chosen at run time, which is why they go through fmt::runtime and not the
// compile-time check. fmt ignores surplus arguments, so one helper serves patterns with one
// placeholder or two; a pattern asking for more than two would throw.
std::string fmt_msg(std::string_view pattern, std::string_view a, std::string_view b = "Ctrl+V") {
    return fmt::format(fmt::runtime(pattern), a, b);
}

TEST(SystemPaste, EveryPathAnswersAndLeavesTheTakeConsumed) {
    struct Row {
        std::string name;
        std::function<void(Scenario&)> setup;
        PasteRequest request;
        // Three outcomes are kept apart: true when the text is in the target, false when nothing
        // was pasted and that is no error (blank text, a practice take, copy only), and an error
        // carrying the message for the user.
        Reply reply;
        std::optional<std::string> clipboard;  // what the clipboard holds afterwards
        // Left empty, the field is not checked, as when there is no window to read. An empty
        // clipboard value above is different: it is compared, and demands that the clipboard holds
        // no text.
        std::optional<std::string> field;      // the target's text afterwards
        // Text typed whole or already typed live answers true as well but leaves no record here;
        // among these rows the ordinary paste alone sets this.
        bool record = false;                   // "scratch that" may undo it
    };
    const std::string switch_back = fmt_msg(kCouldNotSwitchBack, "WINWORD");
    const std::string locked(kScreenLockedNotPasted);
    const std::vector<Row> rows = {
        {"normal paste",
         [](Scenario& s) { s.word(); },
         {"world", "r1"},
         true,
         "world",
         "Dear world",
         true},
        {"blank text", [](Scenario& s) { s.word(); }, {"  \n"}, false, std::nullopt, "Dear "},
        {"locked during the take",
         [](Scenario& s) {
             s.word();
             // The desktop itself is unlocked here, so the flag remembered from the take has to be
             // enough for the refusal. The next row is the reverse: no flag, but a locked desktop
             // at the moment of pasting.
             s.insertion.flags.screen_locked_during_take->store(true);
         },
         {"world"},
         std::unexpected(locked),
         std::nullopt,
         "Dear "},
        {"locked now",
         [](Scenario& s) {
             s.word();
             s.desktop.set_input_desktop(u"Winlogon");
         },
         {"world"},
         std::unexpected(locked),
         std::nullopt,
         "Dear "},
        {"practice take",
         [](Scenario& s) {
             s.word();
             s.insertion.flags.practice_take->store(true);
         },
         {"world"},
         false,
         std::nullopt,
         "Dear "},
        {"copy only",
         [](Scenario& s) { s.word(); },
         {"world", std::nullopt, false},
         false,
         "world",
         "Dear "},
        {"no target",
         [](Scenario&) {},
         {"world"},
         std::unexpected(fmt_msg(kNoAppToPasteInto, "Ctrl+V")),
         "world",
         std::nullopt},
        {"administrator",
         [](Scenario& s) {
             s.word();
             // Must come after word(), so that it replaces the program already registered under id
             // 40 and the remembered window now belongs to the new process.
             s.desktop.add_process(40, {u"C:\\Office\\WINWORD.exe", 1, true});
         },
         {"world"},
         std::unexpected(fmt_msg(kRunsAsAdministrator, "WINWORD", "WINWORD")),
         "world",
         "Dear "},
        {"target closed",
         [](Scenario& s) {
             auto app = s.word();
             s.desktop.close_window(app.window);
         },
         {"world"},
         std::unexpected(switch_back),
         "world",
         std::nullopt},
        {"remote desktop",
         [](Scenario& s) {
             s.word();
             // The take's record still says WINWORD, which is not a remote desktop name, so the
             // program has to be recognised from the process that owns the window.
             s.desktop.add_process(40, {u"C:\\Windows\\System32\\mstsc.exe"});
         },
         {"World!"},
         true,
         "World!",
         "Dear World!"},
        {"live typed, nothing left to paste",
         [](Scenario& s) {
             auto app = s.word();
             // The field, the count of 5 and the typed text must agree, since they describe one
             // event: "world" has already arrived. It equals the final text, so nothing is erased
             // or pasted and the clipboard is not touched.
             s.desktop.set_field(app.field, u"Dear world");
             s.insertion.flags.live_typed_count->store(5);
             s.live_typed_text = "world";
         },
         {"world"},
         true,
         std::nullopt,
         "Dear world"},
        {"live typed, the target gone: the text goes on the clipboard",
         [](Scenario& s) {
             auto app = s.word();
             s.insertion.flags.live_typed_count->store(5);
             s.live_typed_text = "world";
             // Both settings are needed: with foreground 0 the target is no longer in front, and
             // the refusal makes the attempt to bring it back fail. Either one alone would let the
             // delivery go on.
             s.desktop.with_window(app.window, [](auto& w) { w.refuses_activation = true; });
             s.desktop.set_foreground(0);
         },
         {"world"},
         std::unexpected(switch_back),
         "world",
         std::nullopt},
        // Where only text can be typed, the text is typed whole and the clipboard left alone;
        // when typing fails it goes on the clipboard only where the program may put it there.
        {"text only",
         [](Scenario& s) {
             s.word();
             s.input.type_text_only(true);
         },
         {"World!"},
         true,
         std::nullopt,
         "Dear World!"},
        {"text only, the target gone",
         [](Scenario& s) {
             auto app = s.word();
             s.input.type_text_only(true);
             s.desktop.with_window(app.window, [](auto& w) { w.refuses_activation = true; });
             s.desktop.set_foreground(0);
         },
         {"world"},
         std::unexpected(switch_back),
         "world",
         std::nullopt},
        {"text only, the target gone and no clipboard",
         [](Scenario& s) {
             auto app = s.word();
             s.input.type_text_only(true);
             s.desktop.with_window(app.window, [](auto& w) { w.refuses_activation = true; });
             s.desktop.set_foreground(0);
             // A thousand failing opens outlast the retries, so the fallback to the clipboard
             // fails too and the reply must not claim that the text is there.
             s.clipboard.fail_opens(1000);
         },
         {"world"},
         std::unexpected(fmt::format(fmt::runtime(kCouldNotSwitchBackKept), "WINWORD")),
         std::nullopt,
         std::nullopt},
        // Where no clipboard reaches applications, a paste could only paste what is already
        // there: the text is typed whole, and no reply says it is on the clipboard.
        {"no clipboard reaches applications",
         [](Scenario& s) {
             s.word();
             s.clipboard.withhold_from_applications();
         },
         {"World!"},
         true,
         std::nullopt,
         "Dear World!"},
        {"no clipboard reaches applications, the target gone",
         [](Scenario& s) {
             auto app = s.word();
             s.clipboard.withhold_from_applications();
             s.desktop.with_window(app.window, [](auto& w) { w.refuses_activation = true; });
             s.desktop.set_foreground(0);
         },
         {"world"},
         std::unexpected(fmt::format(fmt::runtime(kCouldNotSwitchBackKept), "WINWORD")),
         std::nullopt,
         std::nullopt},
        // A paste keystroke the desktop did not take pasted nothing: the text stays on the
        // clipboard, as the reply says, and is not taken back.
        {"the paste keystroke refused",
         [](Scenario& s) {
             s.word();
             s.input.limit_inserts({0});
         },
         {"world"},
         std::unexpected(fmt_msg(kPasteKeyNotSent, "WINWORD")),
         "world",
         "Dear "},
        {"typing refused where only text is typed",
         [](Scenario& s) {
             s.word();
             s.input.type_text_only(true);
             // The same refusal as in the row before, now met by typed characters; the reply
             // therefore speaks of the text and not of the paste key.
             s.input.limit_inserts({0});
         },
         {"world"},
         std::unexpected(fmt_msg(kTextNotTyped, "WINWORD")),
         "world",
         "Dear "},
        // A character the layout lacks is named, and nothing of the text is typed.
        {"a character the layout has no key for",
         [](Scenario& s) {
             s.word();
             s.input.type_text_only(true);
             // The first three letters of the text do have keys, yet the field must stay at "Dear
             // ": the whole text is checked before the first character goes out.
             s.input.lack_keys_for(u"\u00E9");
             s.clipboard.withhold_from_applications();
         },
         {"caf\u00E9"},
         std::unexpected(fmt::format(fmt::runtime(kLayoutLacksCharKept), "\u00E9", "WINWORD")),
         std::nullopt,
         "Dear "},
        {"remote desktop, clipboard and typing failing",
         [](Scenario& s) {
             auto app = s.word();
             s.desktop.add_process(40, {u"C:\\Windows\\System32\\mstsc.exe"});
             s.desktop.with_window(app.window, [](auto& w) { w.refuses_activation = true; });
             s.desktop.set_foreground(0);
             s.clipboard.fail_opens(1000);
         },
         {"world"},
         std::unexpected(std::string(kClipboardNothingPasted)),
         std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new world for each row keeps flags, clipboard writes and refused input from leaking
        // into the next one.
        Scenario s;
        // Shown beforehand so that the check after the call proves the overlay was hidden, on the
        // refused paths as well as on the successful one.
        s.shell.visible["overlay"] = true;
        row.setup(s);
        EXPECT_EQ(system_paste_transcription(s.insertion, row.request), row.reply);
        EXPECT_EQ(s.shell.visible["overlay"], false);
        EXPECT_EQ(s.clipboard_text(), row.clipboard);
        if (row.field) EXPECT_EQ(s.field_text(*s.main_app), *row.field);
        EXPECT_EQ(s.has_record(), row.record);
        EXPECT_TRUE(s.every_write_private());
        // rfind with position 0 matches at the start alone, so this skips both rows whose names
        // begin with "locked". The row names decide which checks run here, so renaming a row can
        // change what is tested.
        if (row.name != "blank text" && row.name.rfind("locked", 0) != 0) s.expect_take_consumed();
    }
}

// A terminal, known by its program or its window's class, gets the key it pastes the clipboard
// with; one whose paste keys read another selection is typed into, the clipboard left alone.
TEST(SystemPaste, TerminalsGetTheirOwnPasteKeyOrTheTextTyped) {
    struct Row {
        std::string program;
        std::u16string window_class;
        // An empty list stands for a terminal that is typed into, where no paste key may appear.
        std::vector<std::uint16_t> keys_down;  // the virtual keys pressed, in order
    };
    const std::uint16_t v = 'V';
    const std::vector<Row> rows = {
        {"WINWORD", u"AppWindow", {platform::kVkControl, v}},
        {"gnome-terminal-server", u"Gnome-terminal", {platform::kVkControl, platform::kVkShift, v}},
        {"python3", u"kitty", {platform::kVkControl, platform::kVkShift, v}},
        {"foot", u"foot", {platform::kVkControl, platform::kVkShift, v}},
        {"xterm", u"XTerm", {}},
        {"bash", u"URxvt", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        Scenario s;
        auto app = s.add_app(row.program, 40, u"Edit", u"");
        // Either the program or the class may give the terminal away: python3 is known by its
        // class kitty, bash by URxvt. The class is replaced before the paste, which is when it
        // counts.
        s.desktop.with_window(app.window, [&](auto& w) { w.class_name = row.window_class; });
        set_take_paste_target(s.insertion, app.record());
        // Text of the user's own, different from the dictated word, shows whether the paste left
        // the clipboard alone.
        s.clipboard.user_copy_text(u"mine");
        EXPECT_EQ(system_paste_transcription(s.insertion, {"world"}), true);
        EXPECT_EQ(s.field_text(app), "world");
        std::vector<std::uint16_t> down;
        for (const auto& sent : s.input.sent()) {
            // Releases and Unicode events are left out. Typed characters are sent as Unicode
            // events, so a terminal that is typed into yields an empty list although keys were
            // sent.
            if (!sent.key.key_up && !sent.key.unicode) down.push_back(sent.key.virtual_key);
        }
        EXPECT_EQ(down, row.keys_down);
        if (row.keys_down.empty()) EXPECT_EQ(s.clipboard_text(), "mine");
    }
}

TEST(SystemPaste, LiveTypedWordsAreReplacedFromTheFirstDifference) {
    // 23 typed, 25 final, the first 21 in common: 2 erased, the last 4 pasted.
    auto exact =
        plan_live_typed_replacement("abcdefghijklmnopqrstuvw", 23, "abcdefghijklmnopqrstuXYZW");
    EXPECT_EQ(exact.erase, 2u);
    EXPECT_EQ(exact.paste_text, "XYZW");
    EXPECT_EQ(exact.surplus, "vw");
    // A typed record that does not match the count: everything goes, no surplus.
    auto unsure = plan_live_typed_replacement("abc", 5, "abd");
    EXPECT_EQ(unsure.erase, 5u);
    EXPECT_EQ(unsure.paste_text, "abd");
    // The record holds three characters but five were counted, so it cannot tell which of them are
    // on screen.
    EXPECT_FALSE(unsure.surplus);
    // Characters, not bytes.
    auto accents = plan_live_typed_replacement("café", 4, "cafés");
    EXPECT_EQ(accents.erase, 0u);
    EXPECT_EQ(accents.paste_text, "s");

    // The same replacement carried out on a field: 28 characters, less the 2 erased, plus the 4
    // pasted, give the 30 expected, and "Dear " in front is untouched.
    Scenario s;
    auto app = s.word();
    s.desktop.set_field(app.field, u"Dear abcdefghijklmnopqrstuvw");
    s.insertion.flags.live_typed_count->store(23);
    s.live_typed_text = "abcdefghijklmnopqrstuvw";
    EXPECT_EQ(system_paste_transcription(s.insertion, {"abcdefghijklmnopqrstuXYZW"}), true);
    EXPECT_EQ(s.field_text(app), "Dear abcdefghijklmnopqrstuXYZW");
    EXPECT_TRUE(
        s.log.has_message("Live typing: 23 chars typed, keeping 21, deleting 2, pasting 4"));
}

TEST(SystemPaste, MovedCaretLeavesTheFieldAloneAndTheTextPrivatelyOnTheClipboard) {
    Scenario s;
    auto app = s.add_app("Chrome", 50, u"Chrome_RenderWidgetHostHWND", u"hello wrld");
    s.desktop.set_accessible(app.field, {});
    // The caret stands before the typed words with nothing selected. Corrected as usual, the
    // common start "hello w" would mean 3 Backspaces and pasting "orld"; from position 0 the
    // Backspaces would remove nothing and the paste would land in front of "hello".
    s.desktop.with_field(app.field, [](auto& f) { f.caret = f.selection_end = 0; });
    set_take_paste_target(s.insertion, app.record());
    s.insertion.flags.live_typed_count->store(10);
    s.live_typed_text = "hello wrld";
    EXPECT_EQ(system_paste_transcription(s.insertion, {"hello world"}),
              Reply(std::unexpected(fmt_msg(kTypedWordsOnClipboard, "Ctrl+V"))));
    EXPECT_EQ(s.field_text(app), "hello wrld");
    EXPECT_EQ(s.clipboard_text(), "hello world");
    EXPECT_TRUE(s.every_write_private());
}

TEST(SystemPaste, TheHistoryNotesTheTargetAfterAPasteOrTextTypedWhole) {
    // Declared before the database so that it is destroyed after it: the database is released
    // before its folder goes away.
    testing::TemporaryFolder data;
    std::timed_mutex slot_mutex;
    std::shared_ptr<Database> database;
    ASSERT_TRUE(open_database(data.path(), slot_mutex, database, false));
    TranscriptionRecord record;
    record.id = "r1";
    record.text = "world";
    record.created_at = record.updated_at = "2024-01-01T00:00:00Z";
    ASSERT_TRUE(upsert_transcription(*database, record));
    auto target_of = [&] {
        return list_recent_transcriptions(*database, 1).value().at(0).target_app;
    };

    // Typed whole where no paste keystroke goes, the text reached the application too.
    enum class Road { Remote, TextOnly, Paste };
    for (Road road : {Road::Remote, Road::TextOnly, Road::Paste}) {
        SCOPED_TRACE(static_cast<int>(road));
        // Cleared on every pass, since the record is shared by all three and a name noted by an
        // earlier one would otherwise pass for this one's.
        ASSERT_TRUE(update_transcription_target_app(*database, "r1", ""));
        Scenario s;
        // Takes the shell's place and writes to the real table, so the check reads what the
        // history would show. A failed update throws from value() and fails the test.
        s.shell.note_target_app = [&](const std::string& id, const std::string& name) {
            auto changed = update_transcription_target_app(*database, id, name);
            return std::optional<std::expected<std::size_t, std::string>>(
                static_cast<std::size_t>(changed.value()));
        };
        s.word();
        if (road == Road::Remote) s.desktop.add_process(40, {u"C:\\Apps\\anydesk.exe"});
        if (road == Road::TextOnly) s.input.type_text_only(true);
        EXPECT_EQ(system_paste_transcription(s.insertion, {"world", "r1"}), true);
        // A remote desktop program gets the text but no name is noted. Text typed whole is noted
        // without an undo record, so the two checks part company on that road.
        EXPECT_EQ(target_of(), road == Road::Remote ? "" : "WINWORD");
        EXPECT_EQ(s.has_record(), road == Road::Paste);
    }
}

TEST(SystemPaste, AfterPasteWorkRunsOnItsOwnThreads) {
    Scenario s;
    auto app = s.word();
    // This switch belongs to the process and not to the Scenario, so it is turned off again below.
    // The checks in between are EXPECTs, which do not return early and skip that step.
    correction::set_learn_from_retyped(true);
    EXPECT_EQ(system_paste_transcription(s.insertion, {"world"}), true);
    EXPECT_EQ(s.pacing.started_names(),
              (std::vector<std::string>{"paste-watch", "paste-snapshot", "clipboard-restore"}));
    // A newer take ends the watch at its next poll.
    correction::advance_paste_watch_generation();
    const auto before = s.clock.steady_now();
    s.pacing.run_started();
    EXPECT_LT(s.clock.steady_now() - before, 2s);
    correction::set_learn_from_retyped(false);
    // The snapshot after the paste completed the record: an unchanged field can be undone.
    EXPECT_EQ(undo_last_dictation(s.insertion), UndoOutcome::Removed);
    EXPECT_EQ(s.field_text(app), "Dear ");
}

}  // namespace
}  // namespace mt::services::text_insertion
