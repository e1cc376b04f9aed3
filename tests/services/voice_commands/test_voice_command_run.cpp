#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/insertion_fixture.h"
#include "services/text_insertion/paste_targets.h"
#include "services/voice_commands/voice_command_library.h"
#include "services/voice_commands/voice_command_replay.h"
#include "services/voice_commands/voice_command_run.h"
#include "voice_command_test_database.h"

#include "platform/synthetic_input_tag.h"

namespace mt::services {
namespace {

namespace ti = text_insertion;
using Steps = std::vector<VoiceCommandStep>;
using std::chrono::milliseconds;

struct Event {
    std::uint16_t key;
    bool up;
    bool extended;
    friend bool operator==(const Event&, const Event&) = default;
};

class VoiceCommandRun : public ti::InsertionTest {
  protected:
    VoiceCommandRun() {
        clipboard.user_copy_text(u"users own");
        ti::set_take_paste_target(insertion, notepad.record());
    }

    std::string save(Steps steps, const std::string& phrase = "Fill Form") {
        auto saved = save_voice_command(store.cell(), VoiceCommand{.phrase = phrase, .steps = std::move(steps)});
        EXPECT_TRUE(saved.has_value()) << saved.error();
        return saved.value_or(VoiceCommand{}).id;
    }
    std::expected<VoiceCommandRunResult, std::string> run(const std::string& id, bool auto_paste = true) {
        return run_voice_command(insertion, store.cell(), id, auto_paste);
    }
    VoiceCommandRunResult stopped(std::string_view message) { return {false, std::string(message)}; }
    // The events sent, batch by batch; every one must carry the program's tag.
    std::vector<std::vector<Event>> batches() {
        std::vector<std::vector<Event>> out;
        for (const auto& sent : input.sent()) {
            EXPECT_EQ(sent.tag, platform::kSyntheticInputTag);
            if (out.size() <= sent.batch) out.resize(sent.batch + 1);
            out[sent.batch].push_back({sent.key.virtual_key, sent.key.key_up, sent.key.extended});
        }
        return out;
    }

    testing::VoiceCommandTestDatabase store;
    App notepad = add_app("notepad", 2000);
};

const std::vector<Event> kCtrlV = {{17, false, false}, {86, false, false}, {86, true, false}, {17, true, false}};

TEST_F(VoiceCommandRun, ChordIsOneBatchWithExtendedFlagOnMainKeyOnly) {
    send_key_chord(insertion, KeyChord{true, true, 38, true});
    send_key_chord(insertion, *parse_key_chord("shift+tab"));
    EXPECT_EQ(batches(), (std::vector<std::vector<Event>>{
                             {{17, false, false}, {16, false, false}, {38, false, true},
                              {38, true, true}, {16, true, false}, {17, true, false}},
                             {{16, false, false}, {9, false, false}, {9, true, false}, {16, true, false}},
                         }));
}

TEST_F(VoiceCommandRun, KeyThreeTimesWithFrontChecksAndNoClipboard) {
    const auto before = clipboard.sequence_number();
    const std::string id = save({KeyStep{"down", 3}});
    EXPECT_EQ(run(id), (VoiceCommandRunResult{true, "Ran \"Fill Form\""}));
    EXPECT_EQ(batches().size(), 3u);
    EXPECT_EQ(batches()[2], (std::vector<Event>{{40, false, true}, {40, true, true}}));
    EXPECT_EQ(pacing.take_sleeps(), (std::vector<milliseconds>{milliseconds(120), milliseconds(40),
                                                                milliseconds(40), milliseconds(40)}));
    EXPECT_EQ(clipboard.sequence_number(), before);
    EXPECT_TRUE(pacing.started_names().empty());
    EXPECT_EQ(insertion.targets.last_paste_app.get(), "notepad");
}

TEST_F(VoiceCommandRun, SecondTextWaitsOneSecondAfterFirstPasteThenClipboardComesBack) {
    const std::string id = save({TextStep{"Dear "}, TextStep{"Sir"}});
    EXPECT_EQ(run(id), (VoiceCommandRunResult{true, "Ran \"Fill Form\""}));
    EXPECT_EQ(field_text(notepad), "Dear Sir");
    EXPECT_EQ(batches(), (std::vector<std::vector<Event>>{kCtrlV, kCtrlV}));
    EXPECT_EQ(pacing.take_sleeps(),
              (std::vector<milliseconds>{milliseconds(120), milliseconds(80), milliseconds(920),
                                         milliseconds(30), milliseconds(80)}));
    pacing.run_started();
    EXPECT_EQ(clipboard_text(), "users own");
}

// Where the application reads a paste only when it gets to it (X), the step after a text waits
// for that read: on a busy machine a key sent 80 ms after the paste reached the field first, and
// the text landed after it ("Hello wbig orld"). One that never reads it holds the run no longer
// than the limit.
TEST_F(VoiceCommandRun, TheStepAfterATextWaitsForTheApplicationToReadIt) {
    struct Case {
        const char* name;
        std::optional<milliseconds> read_at;  // after the paste; none: never
    };
    const Case cases[] = {{"read after 300 ms", milliseconds(300)}, {"never read", std::nullopt}};
    clipboard.count_own_content_reads();
    const std::string id = save({TextStep{"Hello world"}, KeyStep{"left", 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t sent_before = input.sent().size();
        std::optional<std::size_t> sent_at_read;
        milliseconds polled{0};
        pacing.during_sleep = [&](milliseconds ms) {
            if (ms != ti::kPasteReadPoll) return;
            polled += ms;
            if (c.read_at && !sent_at_read && polled >= *c.read_at) {
                sent_at_read = input.sent().size() - sent_before;
                clipboard.application_reads();
            }
        };
        EXPECT_EQ(run(id), (VoiceCommandRunResult{true, "Ran \"Fill Form\""}));
        pacing.during_sleep = nullptr;
        // The paste's four keys were sent when the application read, the left arrow's after.
        if (c.read_at) {
            EXPECT_EQ(sent_at_read, kCtrlV.size());
        }
        EXPECT_EQ(polled, c.read_at.value_or(ti::kPasteReadLimit));
        EXPECT_EQ(input.sent().size() - sent_before, kCtrlV.size() + 2);
        pacing.run_started();
        pacing.take_sleeps();
        ti::set_take_paste_target(insertion, notepad.record());
    }
}

TEST_F(VoiceCommandRun, CopyDuringWaitStopsAndLeavesTheUsersClipboard) {
    pacing.during_sleep = [this](milliseconds ms) {
        if (ms == milliseconds(500)) clipboard.user_copy_text(u"copied meanwhile");
    };
    const std::string id = save({TextStep{"one"}, WaitStep{500}, TextStep{"two"}});
    EXPECT_EQ(run(id), stopped("Stopped: the clipboard changed while the command ran."));
    EXPECT_EQ(field_text(notepad), "one");
    pacing.during_sleep = nullptr;
    pacing.run_started();
    EXPECT_EQ(clipboard_text(), "copied meanwhile");
}

TEST_F(VoiceCommandRun, OtherWindowInFrontStopsTheNextStep) {
    const App other = add_app("mail", 3000);
    desktop.set_foreground(notepad.window);
    pacing.during_sleep = [&](milliseconds ms) {
        if (ms == milliseconds(500)) desktop.set_foreground(other.window);
    };
    const std::string id = save({KeyStep{"tab", 1}, WaitStep{500}, KeyStep{"tab", 1}});
    EXPECT_EQ(run(id), stopped("Stopped: another app came to the front."));
    EXPECT_EQ(batches().size(), 1u);
}

TEST_F(VoiceCommandRun, OwnWindowInFrontAfterActivationStopsAtFirstCheck) {
    desktop.add_process(1000, {u"C:\\Program Files\\Marrowtindle\\marrowtindle.exe", 1, false});
    const auto own = desktop.add_window({1000, 0, u"MainWindow", u"Marrowtindle"});
    pacing.during_sleep = [&](milliseconds ms) {
        if (ms == milliseconds(120)) desktop.set_foreground(own);
    };
    const std::string id = save({TextStep{"x"}});
    EXPECT_EQ(run(id), stopped("Stopped: another app came to the front."));
    EXPECT_TRUE(batches().empty());
    pacing.during_sleep = nullptr;
    pacing.run_started();
    EXPECT_EQ(clipboard_text(), "users own");
}

TEST_F(VoiceCommandRun, AutoPasteOffSendsNothingAndUsesUpTheTakeTarget) {
    const std::string id = save({KeyStep{"tab", 1}});
    EXPECT_EQ(run(id, false), stopped("Voice commands run only with Auto-paste on."));
    EXPECT_EQ(ti::get_take_paste_target(insertion), std::nullopt);
    EXPECT_EQ(input.batches(), 0u);
    // No take target is left: the next run falls back to the previous application.
    EXPECT_EQ(run(id), stopped("No app to run the command in. Click into a text field, then try again."));
    insertion.targets.previous_app.set(notepad.record());
    EXPECT_TRUE(run(id)->ran);
}

TEST_F(VoiceCommandRun, LockedScreenFailsEvenWithAutoPasteOff) {
    const std::string id = save({KeyStep{"tab", 1}});
    insertion.flags.screen_locked_during_take->store(true);
    EXPECT_EQ(run(id, false).error(), "The screen was locked, so nothing was done.");
    EXPECT_FALSE(insertion.flags.screen_locked_during_take->load());
    desktop.set_input_desktop(u"Winlogon");
    EXPECT_EQ(run(id).error(), "The screen was locked, so nothing was done.");
    EXPECT_EQ(input.batches(), 0u);
}

TEST_F(VoiceCommandRun, NothingToRunOrNothingLeftToSend) {
    store.add_shortcut("/sig", "", true, "%clipboard%");
    store.add_shortcut("/off", "", false);
    const std::string empty_texts = save({TextStep{"%clipboard%"}, ShortcutStep{"/sig"}}, "Say Nothing!");
    const std::string uses_off = save({ShortcutStep{"/off"}}, "Use off");
    const std::string uses_gone = save({ShortcutStep{"/sig"}}, "Use gone");
    clipboard.user_copy_text(u"");

    EXPECT_EQ(run(empty_texts), (VoiceCommandRunResult{true, "Ran \"Say Nothing!\""}));
    EXPECT_TRUE(batches().empty());
    EXPECT_EQ(run(uses_off), stopped("The text shortcut /off is switched off, so the command did not run."));
    ASSERT_TRUE(store.database->execute("DELETE FROM expander_snippets WHERE trigger = '/sig'").has_value());
    EXPECT_EQ(run(uses_gone), stopped("The text shortcut /sig no longer exists. Edit the command in "
                                      "Settings, Voice Commands."));
    EXPECT_EQ(run("unknown"), stopped("That voice command was deleted or switched off."));
    EXPECT_EQ(run_voice_command(insertion, testing::VoiceCommandTestDatabase::empty_cell(), "x", true).error(),
              "Database not initialized");
}

}  // namespace
}  // namespace mt::services
