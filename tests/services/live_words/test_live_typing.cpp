/*
 * Drives a LiveTypist against simulated apps, keyboard and clipboard. A message carries the whole
 * text so far and the number of its settled characters; the typist compares it with its record in
 * the AppState, erases the differing end with Backspaces and pastes the new end. The tests
 * therefore check the field and the record together, since the next difference is computed from
 * that record. The paste target has to be set before a message can type anything.
 */
#include "services/live_words/live_typing.h"

#include "services/text_insertion/insertion_fixture.h"
#include "support/instant_scheduler.h"

namespace mt::services::live_words {
namespace {

using base::text::utf16::from_utf16;

class LiveTypingTest : public text_insertion::InsertionTest {
  protected:
    // The default initializers of the members below run before this body, so state and tasks
    // already exist when links copies them. The insertion is passed by address and stays owned by
    // the fixture.
    LiveTypingTest() {
        *state->is_recording->lock() = true;
        links = {state, tasks, &insertion};
    }

    // The notepad field in front as the take's target.
    App target_in_front(std::u16string text = u"") {
        // The app added last is in front, so a test that adds another one afterwards moves this
        // target to the back.
        App app = add_app("notepad", 42, u"Edit", std::move(text));
        text_insertion::set_take_paste_target(insertion, app.record());
        return app;
    }
    std::string typed() { return *state->live_typed_text->lock(); }

    std::shared_ptr<services::AppState> state = services::AppState::create();
    std::shared_ptr<testing::InstantScheduler> tasks = std::make_shared<testing::InstantScheduler>();
    LiveTypingLinks links;
};

// From "their" to "there" the shared start is "hello world the", 15 characters: "ir" is erased and
// "re" pasted, which gives 17 again.
TEST_F(LiveTypingTest, GrowthAndLastWordCorrectionTypeOnlyTheDifference) {
    const App app = target_in_front();
    LiveTypist typist(links, "notepad");
    typist.handle({"hello", 0});
    typist.handle({"hello world", 5});
    EXPECT_EQ(field_text(app), "hello world");
    EXPECT_EQ(clipboard_text(), std::nullopt);  // the empty clipboard is empty again

    typist.handle({"hello world their", 11});
    // Read after the previous message, so that the difference below holds just the events of the
    // correction.
    const auto keys_before = input.sent().size();
    typist.handle({"hello world there", 11});
    EXPECT_EQ(field_text(app), "hello world there");
    EXPECT_EQ(typed(), "hello world there");
    EXPECT_EQ(state->live_typed_count->load(), 17u);
    EXPECT_TRUE(log.has_message("Live-typed 2 chars (total: 17)"));
    // Two Backspaces (press and release each), then one Ctrl+V batch of four events.
    EXPECT_EQ(input.sent().size() - keys_before, 2u * 2 + 4);
}

// "café crèmes" has 11 characters but 13 bytes in UTF-8. A count in bytes would also send too many
// Backspaces when accented letters are erased.
TEST_F(LiveTypingTest, CountsCharactersNotBytes) {
    const App app = target_in_front();
    LiveTypist typist(links, "notepad");
    typist.handle({"café crème", 0});
    typist.handle({"café crèmes", 0});
    EXPECT_EQ(field_text(app), "café crèmes");
    EXPECT_EQ(state->live_typed_count->load(), 11u);
}

TEST_F(LiveTypingTest, UsersClipboardIsRestoredAndTheEmptyOneClearedOnlyWhenStillOurs) {
    const App app = target_in_front();
    clipboard.user_copy_text(u"the user's text");
    LiveTypist typist(links, "notepad");
    typist.handle({"first", 0});
    EXPECT_EQ(field_text(app), "first");
    EXPECT_EQ(clipboard_text(), "the user's text");

    // An empty clipboard that the user fills during the paste keeps the user's copy.
    clipboard.user_set({});
    // The hook runs inside handle(), at the typist's 150 ms sleep, so the user's copy arrives
    // before the typist would clear the clipboard.
    tasks->on_sleep = [this](std::chrono::nanoseconds delay) {
        if (delay == std::chrono::milliseconds(150)) clipboard.user_copy_text(u"copied meanwhile");
    };
    typist.handle({"first second", 5});
    EXPECT_EQ(field_text(app), "first second");
    EXPECT_EQ(clipboard_text(), "copied meanwhile");
}

// The browser was added last and is in front. Skipped messages lose nothing, because the record
// stays empty and the next message again holds the whole text.
TEST_F(LiveTypingTest, TargetAwayTypesNothingAndTheWholeTextOnItsReturn) {
    const App app = target_in_front();
    const App other = add_app("browser", 77);
    LiveTypist typist(links, "notepad");
    typist.handle({"good", 0});
    typist.handle({"good morning", 4});
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(field_text(other), "");
    EXPECT_TRUE(log.has_message("Live typing waiting: another app is in front or a modifier key is held"));
    desktop.set_foreground(app.window);
    typist.handle({"good morning all", 12});
    EXPECT_EQ(field_text(app), "good morning all");
    EXPECT_EQ(typed(), "good morning all");
}

// "one two" and "one too" share "one t". Two characters are erased before the paste fails, so a
// record still saying "one two" would make the next difference wrong. With "one t" recorded, the
// retry just pastes "oo".
TEST_F(LiveTypingTest, ClipboardFailureCutsTheRecordBack) {
    const App app = target_in_front();
    LiveTypist typist(links, "notepad");
    typist.handle({"one two", 0});
    // Enough failures to outlast the attempts of one handle() call; setting 0 below lets the
    // clipboard open again.
    clipboard.fail_opens(1000);
    typist.handle({"one too", 4});
    // The erasing happened, the paste did not: the record holds what stands in the field.
    EXPECT_EQ(field_text(app), "one t");
    EXPECT_EQ(typed(), "one t");
    clipboard.fail_opens(0);
    typist.handle({"one too", 4});
    EXPECT_EQ(field_text(app), "one too");
}

// The refused rewrite leaves field and record at 500 times "a". The last message is compared with
// that, so it erases one character at position 499, behind the 400 settled ones.
TEST_F(LiveTypingTest, FarRewriteIsLeftForTheStop) {
    const App app = target_in_front();
    LiveTypist typist(links, "notepad");
    typist.handle({std::string(500, 'a'), 400});
    // 200 characters to erase, starting 100 characters before the 400 stable ones.
    typist.handle({std::string(300, 'a') + std::string(200, 'b'), 400});
    EXPECT_TRUE(log.has_message("Live typing: 200 characters changed further back, left for the stop"));
    EXPECT_EQ(field_text(app), std::string(500, 'a'));
    // A change near the end is typed.
    typist.handle({std::string(499, 'a') + "b", 400});
    EXPECT_EQ(field_text(app), std::string(499, 'a') + "b");
}

// The practice flag is cleared before the target is removed, so each half tests one reason for not
// typing.
TEST_F(LiveTypingTest, PracticeTakeAndMissingTargetTypeNothing) {
    const App app = target_in_front();
    state->practice_take->store(true);
    LiveTypist typist(links, "notepad");
    typist.handle({"practice words", 0});
    EXPECT_EQ(field_text(app), "");
    state->practice_take->store(false);
    text_insertion::set_take_paste_target(insertion, std::nullopt);
    typist.handle({"practice words", 0});
    EXPECT_EQ(field_text(app), "");
    EXPECT_EQ(state->live_typed_count->load(), 0u);
}

// Both values are sent before the loop starts, and the channel hands over just the newer one.
// Closing the sender first is what lets this direct call return; the value not yet read is still
// typed.
TEST_F(LiveTypingTest, LoopTypesTheLatestValueAndEndsWithTheChannel) {
    const App app = target_in_front();
    auto [sender, receiver] = takes::live_text_channel();
    sender.send({"an older value", 0});
    sender.send({"the latest value", 0});
    sender.close();
    live_typing_loop(links, "notepad", receiver);
    EXPECT_EQ(field_text(app), "the latest value");
    EXPECT_EQ(tasks->sleeps().front(), std::chrono::milliseconds(300));

    // A channel that never receives a value types nothing.
    state->live_typed_text->lock()->clear();
    // The first loop filled the record and the count. Without this reset the zero expected below
    // would not show what the second loop did.
    state->live_typed_count->store(0);
    auto [silent, waiting] = takes::live_text_channel();
    silent.close();
    live_typing_loop(links, "notepad", waiting);
    EXPECT_EQ(state->live_typed_count->load(), 0u);
}

}  // namespace
}  // namespace mt::services::live_words
