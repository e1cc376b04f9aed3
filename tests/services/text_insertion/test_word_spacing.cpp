// Deliveries in a row kept apart by one space where two words would otherwise meet.
#include "insertion_fixture.h"
#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/word_spacing.h"

namespace mt::services::text_insertion {
namespace {

TEST(WordSpacing, ASpaceOnlyWhereTwoWordsWouldMeet) {
    const struct {
        std::string_view before;
        std::string_view next;
        bool space;
    } cases[] = {
        {"abc", "w32587", true},
        {"42", "7", true},
        {"end.", "Next", true},
        {"x)", "y", true},
        {"x\xC2\xBB", "y", true},      // a closing guillemet
        {"\"quoted\"", "next", true},  // a straight quote that closes
        {"", "word", false},           // the field's start
        {"abc ", "word", false},
        {"abc\n", "word", false},
        {"(", "word", false},
        {"said \"", "word", false},  // a straight quote that opens
        {"abc", ", and", false},
        {"abc", " word", false},
        {"abc", "", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE8\xAA\x9E", false},  // Japanese: no spaces between words
        {"abc", "\xE0\xB8\x81", false},                       // Thai
    };
    for (const auto& c : cases) {
        EXPECT_EQ(needs_leading_space(c.before, c.next), c.space) << c.before << "|" << c.next;
    }
}

using Spacing = InsertionTest;

// Two takes in a row into a field whose caret cannot be read ran into one word
// ("w32587w32587").
TEST_F(Spacing, TwoDictationsInARowStandApartInAFieldThatCannotBeRead) {
    const auto app = add_app("mousepad", 40);
    for (int take = 0; take < 2; ++take) {
        set_take_paste_target(insertion, app.record());
        ASSERT_EQ(system_paste_transcription(insertion, {"w32587"}), true);
        pacing.run_started();
    }
    EXPECT_EQ(field_text(app), "w32587 w32587");
    // The log says why the first went without a space.
    EXPECT_TRUE(log.has_message("paste #1: not led by a space, as the field's text could not be read"));
    // A field the reader refuses, such as a password field, is assumed nothing about.
    const auto login = add_app("login", 42, u"Chrome_RenderWidgetHostHWND", u"");
    desktop.set_accessible(login.field, {.password = true});
    for (const char* text : {"john", "secret"}) {
        pacing.run_started();
        set_take_paste_target(insertion, login.record());
        ASSERT_EQ(system_paste_transcription(insertion, {text}), true);
    }
    EXPECT_EQ(field_text(login), "johnsecret");
    const auto lines_ending = [&](std::string_view end) {
        return std::ranges::count_if(log.lines(),
                                     [&](const std::string& line) { return line.ends_with(end); });
    };
    EXPECT_EQ(lines_ending(": not led by a space, as the field's text could not be read"), 1);
    EXPECT_EQ(lines_ending(": not led by a space, as the reader withheld the field"), 2);
    // Another window's last paste says nothing about this one.
    const auto other = add_app("notes", 41, u"Edit", u"typed");
    set_take_paste_target(insertion, other.record());
    ASSERT_EQ(system_paste_transcription(insertion, {"w32587"}), true);
    EXPECT_EQ(field_text(other), "typedw32587");
}

// Where only text can be typed, every road types, and two dictations ran into one word
// ("w1015hello"): a take, Quick Recall and Paste to App each stand apart like pastes.
TEST_F(Spacing, TypedDeliveriesOnEveryRoadStandApart) {
    input.type_text_only(true);
    const auto app = add_app("mousepad", 40);
    clipboard.user_copy_text(u"user's");
    set_take_paste_target(insertion, app.record());
    ASSERT_EQ(system_paste_transcription(insertion, {"w1015"}), true);
    set_take_paste_target(insertion, app.record());
    ASSERT_TRUE(paste_text_to_app(insertion, "hello"));
    set_take_paste_target(insertion, app.record());
    ASSERT_TRUE(paste_to_previous_app(insertion, "again", false));
    EXPECT_EQ(field_text(app), "w1015 hello again");
    EXPECT_EQ(clipboard_text(), "user's");
}

// A Quick Recall paste after typed text ran into it ("abcw32587").
TEST_F(Spacing, APasteAfterTypedTextStandsApartWhereTheFieldCanBeRead) {
    const auto app = add_app("Chrome", 50, u"Chrome_RenderWidgetHostHWND", u"abc");
    desktop.set_accessible(app.field, {});
    set_take_paste_target(insertion, app.record());
    ASSERT_TRUE(paste_text_to_app(insertion, "w32587"));
    EXPECT_EQ(field_text(app), "abc w32587");
    pacing.run_started();
    // What the field says wins over the last paste: its start and white space get no space.
    desktop.set_field(app.field, u"");
    set_take_paste_target(insertion, app.record());
    ASSERT_TRUE(paste_text_to_app(insertion, "first"));
    EXPECT_EQ(field_text(app), "first");
    pacing.run_started();
    desktop.set_field(app.field, u"first ");
    set_take_paste_target(insertion, app.record());
    ASSERT_EQ(system_paste_transcription(insertion, {"second"}), true);
    EXPECT_EQ(field_text(app), "first second");
}

// The spaced text goes onto the clipboard as the paste's own, so the user's clipboard still
// comes back afterwards.
TEST_F(Spacing, TheUsersClipboardComesBackAfterASpacedPaste) {
    const auto app = add_app("Chrome", 50, u"Chrome_RenderWidgetHostHWND", u"abc");
    desktop.set_accessible(app.field, {});
    clipboard.user_copy_text(u"user's");
    set_take_paste_target(insertion, app.record());
    ASSERT_EQ(system_paste_transcription(insertion, {"w32587"}), true);
    EXPECT_EQ(field_text(app), "abc w32587");
    pacing.run_started();
    EXPECT_EQ(clipboard_text(), "user's");
}

// Paste to App through the clipboard ran into Quick Recall's paste before it ("recalledpasted",
// under XWayland): it stands apart, and the page's restore still gives the user's copy back.
TEST_F(Spacing, PasteToAppThroughTheClipboardStandsApartAndTheUsersCopyComesBack) {
    const auto app = add_app("mousepad", 40);
    clipboard.user_copy_text(u"user's");
    set_take_paste_target(insertion, app.record());
    ASSERT_TRUE(paste_text_to_app(insertion, "recalled"));
    pacing.run_started();
    EXPECT_EQ(clipboard_text(), "user's");
    ASSERT_TRUE(clipboard_snapshot_save(insertion));  // the page, before Paste to App
    set_take_paste_target(insertion, app.record());
    ASSERT_TRUE(paste_to_previous_app(insertion, "pasted", false));
    EXPECT_EQ(field_text(app), "recalled pasted");
    EXPECT_TRUE(restore_in_app_clipboard(insertion));
    EXPECT_EQ(clipboard_text(), "user's");
}

}  // namespace
}  // namespace mt::services::text_insertion
