// Vocabulary sets: the name rule, creating, switching and deleting sets, and the signals that
// follow each change.
#include "dictionary_fixture.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/vocab_sets.h"
#include "services/engines/whisper_prompt.h"

#include <gmock/gmock.h>

namespace mt::services::dictionary::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The rule returns either the name as it will be stored or a message for the user, and each case
// below pins one of the two.
TEST(SetNameRule, CollapsesWhiteSpaceAndRefusesWhatAPageCannotShow) {
    // Sixty accented letters take 120 bytes in UTF-8. A limit that counted bytes instead of
    // characters would refuse this name.
    const std::string accented_60 = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "é";
        return s;
    }();
    // White space includes the no-break space and U+0085, so these become plain spaces before
    // control characters are looked for, whereas U+009B is refused. The length is checked first:
    // 60 letters plus \x07 make 61 characters and give the length message. The literal before
    // "clinic" is split because c is a hex digit and would be read into the \xA0 escape.
    struct Case {
        std::string name;
        std::string expected;  // the stored name, or the refusal
    } cases[] = {
        {" \t\r\n  ", "Give the set a name."},
        {"Renal\nclinic", "Renal clinic"},
        {"  Renal \t  clinic ", "Renal clinic"},
        {accented_60, accented_60},
        {accented_60 + "e", "Set names can be up to 60 characters."},
        {"bell\x07", "Set names cannot contain control characters."},
        {"csi\xC2\x9B", "Set names cannot contain control characters."},
        {"Renal\xC2\xA0" "clinic", "Renal clinic"},
        {"next\xC2\x85line", "next line"},
        {accented_60 + "\x07", "Set names can be up to 60 characters."},
    };
    for (const auto& c : cases) {
        auto valid = validate_set_name(c.name);
        EXPECT_EQ(valid ? *valid : valid.error(), c.expected) << c.name;
    }
}

class VocabSets : public DictionaryTest {
  public:
    // Sets and terms are put in with plain SQL, past the service functions, so the setup itself
    // raises no signal and hands no prompt to the engine. Values are pasted into the statement, so
    // they must not contain an apostrophe.
    void set(const std::string& name, bool active) {
        exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('" + name + "', " +
             (active ? "1" : "0") + ", 'c')");
    }
    void term(const std::string& id, const std::string& text, const std::string& set) {
        exec("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
             "created_at, vocab_set) VALUES ('" + id + "', '" + text + "', '[]', 'general', 1, 'general', 'c', '" +
             set + "')");
    }
};

TEST_F(VocabSets, CreatingTwiceInOtherCaseKeepsTheFirstSpelling) {
    // Versions are compared with a value read after the setup, so the tests check the rise and not
    // an absolute number.
    const auto v0 = version();
    auto created = create_vocab_set(links(), "  Renal   clinic ");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(*created, "Renal clinic");
    EXPECT_EQ(version(), v0 + 1);
    // The lookup ignores case and returns the stored spelling, which is the one the caller has to
    // use from then on. Nothing is written, so the version stays where it was.
    auto again = create_vocab_set(links(), "RENAL CLINIC");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "Renal clinic");
    EXPECT_EQ(version(), v0 + 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vocab_sets"), 1);
    EXPECT_EQ(signals(), 2);  // the existing spelling is still announced
    EXPECT_FALSE(signalled_under_database_lock());
    // A refused name ends the call before any signal, so the count stays at 2.
    EXPECT_EQ(create_vocab_set(links(), " ").error(), "Give the set a name.");
    EXPECT_EQ(signals(), 2);
}

// Before the fix a failed version rise left the new set stored behind an error reply.
TEST_F(VocabSets, AFailedCreateStoresNothing) {
    // Creating a set also raises the version row. With that update aborted, the set inserted in
    // the same step must go too, and no signal may announce it.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON dictionary_version BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_EQ(create_vocab_set(links(), "Renal").error(), "Failed to create the set: Query error: full");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vocab_sets"), 0);
    EXPECT_EQ(signals(), 0);
    EXPECT_EQ(create_vocab_set(closed_links(), "Renal").error(), "Database not initialized");
}

TEST_F(VocabSets, SwitchingOffTakesTheSetsTermsOutOfThePrompt) {
    set("Cardiology", true);
    term("a", "angioplasty", "Cardiology");
    // Okafor belongs to no set, so it has to stay in the prompt whichever way Cardiology is
    // switched.
    term("b", "Okafor", "");
    const auto v0 = version();
    ASSERT_TRUE(switch_vocab_set(links(), "Cardiology", false));
    EXPECT_EQ(version(), v0 + 1);
    // One switch hands the engine exactly one new prompt, built after the change was stored.
    ASSERT_EQ(engine->prompts().size(), 1u);
    const std::string prompt = engine->prompts().back().value();
    EXPECT_THAT(prompt, HasSubstr("Okafor"));
    EXPECT_THAT(prompt, Not(HasSubstr("angioplasty")));
    EXPECT_EQ(signals(), 1);
    // The prompt and the signal both leave after the database lock is released. Handing either out
    // under the lock could deadlock a receiver that reads the database.
    EXPECT_FALSE(engine->handed_under_database_lock());
    EXPECT_FALSE(signalled_under_database_lock());

    ASSERT_TRUE(switch_vocab_set(links(), "Cardiology", true));
    EXPECT_THAT(engine->prompts().back().value(), HasSubstr("angioplasty"));
}

TEST_F(VocabSets, SwitchingAnUnknownSetChangesNothing) {
    set("Cardiology", true);
    const auto v0 = version();
    // Unlike creating, switching compares the name exactly, so the lower-case spelling finds
    // nothing. The reply repeats the name as it was given.
    EXPECT_EQ(switch_vocab_set(links(), "cardiology", false).error(),
              "There is no vocabulary set called cardiology.");
    EXPECT_EQ(version(), v0);
    EXPECT_TRUE(engine->prompts().empty());
    EXPECT_EQ(signals(), 0);
}

TEST_F(VocabSets, DeletingASetDeletesItsTerms) {
    set("Cardiology", true);
    set("Empty", true);
    // The third id has the built-in form. Its row is deleted with the set like the others, and no
    // tombstone is left for it.
    for (auto id : {"a", "b", "healthcare-00000000000000aa"}) term(id, "t", "Cardiology");
    const auto v0 = version();
    EXPECT_EQ(*delete_vocab_set(links(), "Cardiology"), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary_tombstones"), 0);
    EXPECT_EQ(version(), v0 + 4);  // three rows and the set
    // An empty set can be deleted too. It returns 0 terms, yet still refreshes the prompt and
    // signals, which makes two of each.
    EXPECT_EQ(*delete_vocab_set(links(), "Empty"), 0);
    EXPECT_EQ(engine->prompts().size(), 2u);
    EXPECT_EQ(signals(), 2);

    // The set row is refused while its term is due for deletion as well. The term must still be
    // there afterwards, so both deletions have to stand or fall together.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON vocab_sets BEGIN SELECT RAISE(ABORT, 'no'); END");
    set("Kept", true);
    term("c", "t", "Kept");
    EXPECT_EQ(delete_vocab_set(links(), "Kept").error(), "Failed to delete the set: Query error: no");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 1);
}

TEST_F(VocabSets, TheListCountsTermsPerSet) {
    set("b", false);
    set("A", true);
    term("x", "t", "A");
    auto sets = list_vocab_sets(links().with_database);
    ASSERT_TRUE(sets);
    ASSERT_EQ(sets->size(), 2u);
    EXPECT_EQ((*sets)[0].name, "A");
    EXPECT_EQ((*sets)[0].term_count, 1u);
    EXPECT_FALSE((*sets)[1].active);
}

TEST_F(VocabSets, WithoutAnEngineTheRefreshStillAnswersThePrompt) {
    // Without an engine there is nobody to hand the prompt to, but the caller still gets the text,
    // which begins with the built-in names.
    engine_loaded = false;
    term("b", "Okafor", "");
    auto prompt = update_recognition_context(links());
    ASSERT_TRUE(prompt) << prompt.error();
    EXPECT_THAT(*prompt, HasSubstr("Okafor"));
    EXPECT_TRUE(prompt->starts_with(BUILTIN_PROMPT_NAMES));
    EXPECT_EQ(update_recognition_context(closed_links()).error(), "Database not initialized");
}

}  // namespace
}  // namespace mt::services::dictionary::testing
