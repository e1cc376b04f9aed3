/*
 * Runs the voice command store against a test database: saving, listing, deleting, two kinds of
 * import, and adding spelled words to the dictionary. The public calls take a database cell and
 * answer with a value or an error text, so an empty cell is an ordinary error. Phrases are
 * compared by their normal form, which is why spellings such as "SIGN OFF!" and "sign-off!" meet
 * the same stored command.
 */
#include "services/voice_commands/spelled_word_terms.h"
#include "services/voice_commands/voice_command_import.h"
#include "services/voice_commands/voice_command_library.h"
#include "voice_command_test_database.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Steps = std::vector<VoiceCommandStep>;

// Each test gets its own fixture object and with it a new store, so rows saved in one test are not
// seen through another test's store member.
class VoiceCommandLibrary : public ::testing::Test {
  protected:
    // Saves a command that the test takes for granted. On failure it records the error and returns
    // an empty command, so the test runs on instead of reading a missing value; the error text is
    // only evaluated when the check fails.
    VoiceCommand saved(const std::string& phrase, Steps steps = {TextStep{"hello"}}) {
        auto written = save_voice_command(store.cell(), VoiceCommand{.phrase = phrase, .steps = steps});
        EXPECT_TRUE(written.has_value()) << written.error();
        return written.value_or(VoiceCommand{});
    }
    std::vector<VoiceCommand> listed() { return list_voice_commands(store.cell()).value(); }

    testing::VoiceCommandTestDatabase store;
};

TEST_F(VoiceCommandLibrary, SaveStoresDisplayFormUnderFreshId) {
    const VoiceCommand first = saved("  Sign   off  ");
    EXPECT_EQ(first.phrase, "Sign off");
    // 36 characters is the length of a UUID in its usual text form with hyphens.
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.created_at, first.updated_at);
    EXPECT_EQ(listed(), std::vector<VoiceCommand>{first});

    // Another command may not take the same normal form.
    auto clash = save_voice_command(store.cell(), VoiceCommand{.phrase = "SIGN OFF!", .steps = {TextStep{"x"}}});
    EXPECT_EQ(clash.error(), "Another voice command already uses \"sign off\".");

    // A record whose id matches no row is stored under a new one.
    auto unknown = save_voice_command(
        store.cell(), VoiceCommand{.id = "no-such-id", .phrase = "Next field", .steps = {KeyStep{"tab", 1}}});
    ASSERT_TRUE(unknown.has_value());
    EXPECT_NE(unknown->id, "no-such-id");
    EXPECT_EQ(listed().size(), 2u);
}

TEST_F(VoiceCommandLibrary, RenameOntoOwnNormalFormAndToggleWithoutItsShortcut) {
    // The shortcut has to exist before the save, because a shortcut step is checked against the
    // stored triggers.
    store.add_shortcut("/sig", "");
    VoiceCommand command = saved("Sign off", {ShortcutStep{"/sig"}});
    // Moves the database clock one hour ahead, so the second save must get another updated_at
    // however fast the test runs.
    store.database->set_clock([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });

    VoiceCommand renamed = command;
    renamed.phrase = "SIGN OFF!";
    auto written = save_voice_command(store.cell(), renamed);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->id, command.id);
    EXPECT_EQ(written->created_at, command.created_at);
    EXPECT_NE(written->updated_at, command.updated_at);

    // With its shortcut gone, the command can still be switched off, but not edited.
    ASSERT_TRUE(store.database->execute("DELETE FROM expander_snippets").has_value());
    VoiceCommand off = *written;
    off.enabled = false;
    // Blanked to show that the answer takes created_at from the stored row and not from the record
    // passed in.
    off.created_at = "";
    auto toggled = save_voice_command(store.cell(), off);
    ASSERT_TRUE(toggled.has_value()) << toggled.error();
    EXPECT_FALSE(toggled->enabled);
    EXPECT_EQ(toggled->created_at, command.created_at);
    EXPECT_EQ(listed().front(), *toggled);
    // Changing the phrase makes this an edit, so the steps are checked again and the deleted
    // shortcut is now missed.
    off.phrase = "Sign off now";
    EXPECT_EQ(save_voice_command(store.cell(), off).error(), "Step 1: choose a text shortcut.");
}

TEST_F(VoiceCommandLibrary, SpokenNameOfSwitchedOffShortcutIsTaken) {
    store.add_shortcut("/addr", "Insert my address", false);
    // The stored name is "Insert my address", but the leading "insert" is left out of the
    // comparison, so "My address" collides with it.
    auto refused = save_voice_command(store.cell(), VoiceCommand{.phrase = "My address", .steps = {TextStep{"x"}}});
    EXPECT_EQ(refused.error(), "\"my address\" is the spoken name of a text shortcut.");
}

TEST_F(VoiceCommandLibrary, DeleteAnswersWhetherARowWent) {
    const VoiceCommand command = saved("Next field");
    EXPECT_EQ(delete_voice_command(store.cell(), "unknown"), false);
    EXPECT_EQ(delete_voice_command(store.cell(), command.id), true);
    EXPECT_TRUE(listed().empty());
}

TEST_F(VoiceCommandLibrary, EmptyCellAnswersNotInitialized) {
    const auto empty = testing::VoiceCommandTestDatabase::empty_cell();
    EXPECT_EQ(list_voice_commands(empty).error(), "Database not initialized");
    EXPECT_EQ(delete_voice_command(empty, "x").error(), "Database not initialized");
    EXPECT_EQ(import_voice_commands(empty, {}).error(), "Database not initialized");
    EXPECT_EQ(add_spelled_words_to_dictionary(empty, {"word"}).error(), "Database not initialized");
}

TEST_F(VoiceCommandLibrary, ImportSkipsTakenPhrasesAndKeepsFileTimes) {
    // The second record has the same normal form as the first, and the third names a shortcut that
    // does not exist. Both are skipped, while the first and last are added, which gives the counts
    // 2 and 2.
    const std::vector<VoiceCommand> file = {
        {.phrase = "Sign off", .steps = {TextStep{"Regards"}}, .created_at = "2025-05-05T00:00:00+00:00"},
        {.phrase = "sign-off!", .steps = {TextStep{"Bye"}}},
        {.phrase = "Use shortcut", .steps = {ShortcutStep{"/missing"}}},
        {.phrase = "Next field", .steps = {KeyStep{"tab", 2}}, .enabled = false},
    };
    EXPECT_EQ(import_voice_commands(store.cell(), file), (VoiceCommandImportResult{2, 2}));
    const auto commands = listed();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].phrase, "Sign off");
    EXPECT_EQ(commands[0].created_at, "2025-05-05T00:00:00+00:00");
    // Only the creation time comes from the file; updated_at is set apart from it.
    EXPECT_NE(commands[0].updated_at, commands[0].created_at);
    EXPECT_FALSE(commands[1].enabled);
    // The same file again adds nothing.
    EXPECT_EQ(import_voice_commands(store.cell(), file), (VoiceCommandImportResult{0, 4}));
}

TEST_F(VoiceCommandLibrary, MergeRestorePutsOldContentBackUnderSameId) {
    const VoiceCommand original = saved("Sign off", {TextStep{"Regards"}});
    const std::vector<VoiceCommand> backup = listed();
    VoiceCommand edited = original;
    edited.phrase = "Sign off now";
    edited.steps = {TextStep{"Cheers"}};
    ASSERT_TRUE(save_voice_command(store.cell(), edited).has_value());

    auto restored = import_voice_command_rows(*store.database, backup, true);
    // Overwriting a command that has the same id counts as imported, although no row is added.
    EXPECT_EQ(restored, (VoiceCommandImportResult{1, 0}));
    auto after = listed();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, original.id);
    EXPECT_EQ(after[0].phrase, "Sign off");
    EXPECT_EQ(after[0].steps, original.steps);
    // Content equal to the stored command counts as skipped, so restoring the same backup twice
    // changes nothing.
    EXPECT_EQ(import_voice_command_rows(*store.database, backup, true), (VoiceCommandImportResult{0, 1}));

    // An unknown id whose phrase matches updates the stored command, keeping its id.
    VoiceCommand by_phrase{.id = "other-id", .phrase = "SIGN OFF", .steps = {TextStep{"Later"}}};
    EXPECT_EQ(import_voice_command_rows(*store.database, {by_phrase}, true), (VoiceCommandImportResult{1, 0}));
    after = listed();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, original.id);
    EXPECT_EQ(after[0].phrase, "SIGN OFF");
}

TEST_F(VoiceCommandLibrary, SpelledWordsAddedOnceAsPromptTerms) {
    ASSERT_TRUE(add_spelled_words_to_dictionary(store.cell(), {"Zyrtec"}).has_value());
    // Three of the ten words survive. "xarelto" repeats the first, "ZYRTEC" is already stored in
    // another case, and "a" is too short. The digit, the apostrophe and the accented letter rule
    // out the next three, and 41 letters is one too many, while 2 and 40 are accepted.
    const std::vector<std::string> words = {
        " Xarelto ", "xarelto", "ZYRTEC", "a", "ab", "abc1", "it's", "caf\u00e9", std::string(41, 'q'),
        std::string(40, 'w'),
    };
    auto added = add_spelled_words_to_dictionary(store.cell(), words);
    ASSERT_TRUE(added.has_value()) << added.error();
    std::vector<std::string> terms;
    for (const auto& term : *added) terms.push_back(term.term);
    EXPECT_EQ(terms, (std::vector<std::string>{"Xarelto", "ab", std::string(40, 'w')}));
    EXPECT_EQ((*added)[0].category, "general");
    EXPECT_EQ((*added)[0].specialty, "general");
    EXPECT_TRUE((*added)[0].use_in_prompt);
    EXPECT_TRUE((*added)[0].alternatives.empty());

    std::vector<std::string> many;
    // Appends the letter twice, since the additions run from left to right on a string: "newaa" to
    // "newyy", 25 different words.
    for (char c = 'a'; c < 'a' + 25; ++c) many.push_back(std::string("new") + c + c);
    // One call adds at most 20 words; the other five are dropped without an error.
    EXPECT_EQ(add_spelled_words_to_dictionary(store.cell(), many)->size(), 20u);
    EXPECT_TRUE(add_spelled_words_to_dictionary(store.cell(), {})->empty());
}

}  // namespace
}  // namespace mt::services
