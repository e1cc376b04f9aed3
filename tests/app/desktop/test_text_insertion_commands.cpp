/*
 * Calls the text insertion commands by name through the command table and reads the outcome from a
 * simulated desktop: the text of a field, the clipboard and the window in front. The fixture
 * builds the insertion service on a pacing tied to the fake clock and registers the desktop as the
 * running one, without which the commands refuse to work. The tests follow a paste from choosing
 * its target, through the paste itself, to what is remembered of it afterwards.
 */
#include "app/wiring/text_insertion_wiring.h"
#include "commands/command_table.h"
#include "desktop_fixture.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/foreground_windows.h"
#include "services/text_insertion/paste_targets.h"
#include "base/text/utf16.h"

namespace mt::app {
namespace {

namespace ti = services::text_insertion;
using namespace std::chrono_literals;

// Sleeps move the fake clock at once; work meant for threads of its own is left undone.
class InlinePacing final : public ti::Pacing {
  public:
    explicit InlinePacing(platform::sim::FakeClock& clock) : clock_(clock) {}
    void sleep_for(std::chrono::nanoseconds delay) override { clock_.advance(delay); }
    std::chrono::steady_clock::time_point now() const override { return clock_.steady_now(); }
    void start_thread(std::string_view, std::move_only_function<void()>) override {}
    // The job runs on the caller's thread and is finished on return, so a test can check its
    // effects on the next line.
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::chrono::nanoseconds, const std::function<bool()>& ready) override {
        // Condition variables wait in real time, which the fake clock cannot move, so the caller's
        // delay is replaced by a fixed ten seconds. The wait ends as soon as `ready` holds; the
        // answer is false if it still does not hold at the limit.
        return cv.wait_for(lock, 10s, ready);
    }

  private:
    // Held by reference: the clock must outlive this object.
    platform::sim::FakeClock& clock_;
};

class TextInsertionCommandsTest : public DesktopTest {
  public:
    TextInsertionCommandsTest() : pacing(*clock) {
        desktop->insertion = make_desktop_insertion(*desktop, pacing);
        set_running_desktop(desktop.get());
    }
    // The registered pointer is cleared here, before the base fixture is torn down, so no later
    // command can reach a desktop that is gone.
    ~TextInsertionCommandsTest() override { set_running_desktop(nullptr); }

    // Finds the entry by name and invokes it as a call from the window "main". An error is
    // recorded as a test failure but still returned. Pass false for `must_answer` where the
    // refusal is what the test wants to see.
    commands::CommandResult call(std::string_view name,
                                 nlohmann::json args = nlohmann::json::object(),
                                 bool must_answer = true) {
        const auto* entry = commands::command_table().find(name);
        EXPECT_NE(entry, nullptr) << name;
        auto result = entry->invoke(commands::CommandContext{&app, "main"}, std::move(args));
        if (!result && must_answer) ADD_FAILURE() << name << ": " << result.error();
        return result;
    }
    platform::sim::SimDesktop& sim() {
        // A cast to a reference throws if the platform holds some other implementation, so a wrong
        // setup ends the test here.
        return dynamic_cast<platform::sim::SimDesktop&>(*app.platform.foreground);
    }
    platform::sim::SimClipboard& sim_clipboard() {
        return dynamic_cast<platform::sim::SimClipboard&>(*app.platform.clipboard);
    }

    InlinePacing pacing;
};

TEST_F(TextInsertionCommandsTest, EveryCommandAnswersThroughTheDispatch) {
    auto& d = sim();
    d.add_process(40, {u"C:\\Office\\WINWORD.EXE"});
    const auto window = d.add_window({40, 0, u"OpusApp"});
    // The field is put on the thread of its window because the focus below is set for a thread:
    // the window is in front, and the field holds that thread's focus.
    const auto field = d.add_window({40, d.window_thread(window).value(), u"RichEdit20W", u"",
                                     true, false, false, false, false, window});
    d.set_field(field, u"");
    d.set_focus(d.window_thread(window).value(), field);
    d.set_foreground(window);

    // Nothing is remembered until store_previous_app has looked at the window in front. The name
    // then comes from the program's path without folder and extension: C:\Office\WINWORD.EXE gives
    // WINWORD.
    EXPECT_EQ(call("get_previous_app").value(), nullptr);
    EXPECT_EQ(call("store_previous_app").value(), nullptr);
    EXPECT_EQ(call("get_previous_app").value(), "WINWORD");
    EXPECT_EQ(call("get_take_paste_app").value(), "WINWORD");
    // Still null, as storing a target is not a paste. The same question gets WINWORD once "Hello"
    // has gone in.
    EXPECT_EQ(call("get_last_paste_app").value(), nullptr);
    EXPECT_EQ(call("system_paste_transcription",
                   {{"text", "Hello"}, {"recordId", nullptr}, {"alreadyInApp", nullptr},
                    {"autoPaste", true}, {"autoCopy", false}})
                  .value(),
              true);
    EXPECT_EQ(base::text::utf16::from_utf16(d.field_text(field)), "Hello");
    EXPECT_EQ(call("get_last_paste_app").value(), "WINWORD");
    // Not being able to remove the text is a normal answer with a message for the user, not a
    // command error.
    EXPECT_EQ(call("scratch_last_dictation").value(),
              (commands::CommandValue{{"removed", false},
                                      {"message", "Nothing removed: this app does not let "
                                                  "Marrowtindle check its text."}}));
    // Puts a known text on the clipboard before the snapshot. Reading "copied" after the paste and
    // the restore then shows that "Again" was not left there.
    EXPECT_EQ(call("copy_text_private", {{"text", "copied"}}).value(), nullptr);
    EXPECT_EQ(call("clipboard_snapshot_save").value(), true);
    EXPECT_EQ(call("store_previous_app").value(), nullptr);
    EXPECT_EQ(call("paste_to_previous_app", {{"text", "Again"}}).value(), nullptr);
    EXPECT_EQ(call("clipboard_snapshot_restore").value(), true);
    EXPECT_EQ(base::text::utf16::from_utf16(*sim_clipboard().text()), "copied");
    EXPECT_EQ(call("store_previous_app").value(), nullptr);
    EXPECT_EQ(call("paste_text_to_app", {{"text", "Recall"}}).value(), nullptr);
    // Paste to App and Quick Recall's entry each stand apart from the text pasted before them.
    EXPECT_EQ(base::text::utf16::from_utf16(d.field_text(field)), "Hello Again Recall");
}

// Before, a hot-key take made with the program's own window in front was pasted into the last
// application used, which was raised over the window first.
TEST_F(TextInsertionCommandsTest, AHotkeyTakeInTheOwnWindowWentIntoTheLastApplicationUsed) {
    auto& d = sim();
    d.add_process(40, {u"/usr/bin/mousepad"});
    const auto other = d.add_window({40, 0, u"Mousepad"});
    const auto field = d.add_window({40, d.window_thread(other).value(), u"GtkTextView", u"",
                                     true, false, false, false, false, other});
    d.set_field(field, u"");
    d.set_focus(d.window_thread(other).value(), field);
    // The current process id is what marks this window as the program's own.
    const auto own = d.add_window({d.current_process_id(), 0, u"GtkWindow"});
    auto& insertion = *desktop->insertion;
    // Mousepad used once before: the tracker remembers it.
    d.set_foreground(other);
    ti::track_paste_target_cycle(insertion);
    // The first pass ends the take with no other application seen: the paste answers false, the
    // own window stays in front and the field stays empty. The second has Mousepad in front at the
    // stop, and the text goes in. The order matters, because the field can be checked for being
    // empty only before anything is pasted.
    for (const bool user_went_to_mousepad : {false, true}) {
        d.set_foreground(own);
        ASSERT_TRUE(ti::claim_take_for_own_window(insertion));
        EXPECT_EQ(call("get_previous_app").value(), nullptr) << "the take has no other target";
        if (user_went_to_mousepad) {
            d.set_foreground(other);
            // The test writes down by hand which application was in front at the stop; the paste
            // below depends on it.
            insertion.targets.stop_front_app.set(*ti::foreground_app(insertion));
        } else {
            insertion.targets.stop_front_app.set(ti::StopSeenNone{});
        }
        const std::string text = user_went_to_mousepad ? "Pasted" : "Kept";
        EXPECT_EQ(call("system_paste_transcription",
                       {{"text", text}, {"recordId", nullptr}, {"alreadyInApp", nullptr},
                        {"autoPaste", true}, {"autoCopy", false}})
                      .value(),
                  user_went_to_mousepad);
        EXPECT_EQ(d.foreground_window(), user_went_to_mousepad ? other : own) << text;
        EXPECT_EQ(base::text::utf16::from_utf16(d.field_text(field)),
                  user_went_to_mousepad ? "Pasted" : "")
            << text;
        // The text is put on the clipboard although autoCopy is false, so a take that found no
        // target is not lost.
        if (!user_went_to_mousepad)
            EXPECT_EQ(base::text::utf16::from_utf16(*sim_clipboard().text()), "Kept");
    }
    // A take started in another application claims nothing.
    EXPECT_FALSE(ti::claim_take_for_own_window(insertion));
}

TEST_F(TextInsertionCommandsTest, BadArgumentsRunNothing) {
    // Three ways to be wrong: a number as the text, no text at all, and a paste without recordId,
    // alreadyInApp and autoCopy. Nullable arguments are passed as explicit nulls in the tests
    // above.
    EXPECT_FALSE(call("copy_text_private", {{"text", 5}}, false));
    EXPECT_FALSE(call("paste_to_previous_app", {{"fromTake", true}}, false));
    EXPECT_FALSE(call("system_paste_transcription", {{"text", "x"}, {"autoPaste", true}}, false));
    EXPECT_FALSE(sim_clipboard().text().has_value());
    EXPECT_EQ(sim_clipboard().observed_writes().size(), 0u);
    // The command is still found in the table, but with no running desktop it answers with an
    // error.
    set_running_desktop(nullptr);
    EXPECT_EQ(call("get_previous_app", nlohmann::json::object(), false).error(), "This feature is not available yet.");
}

}  // namespace
}  // namespace mt::app
