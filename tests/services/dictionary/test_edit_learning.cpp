// Learning from edits: the word alignment, the filters, and the candidates, learned terms and
// prompt refreshes that follow.
#include "dictionary_fixture.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/edit_alignment.h"
#include "services/dictionary/edit_learning.h"

#include <gmock/gmock.h>

namespace mt::services::dictionary::testing {
namespace {

using correction::CorrectionPair;
using ::testing::ElementsAre;

// A failure is noted on the test and turned into an empty list, so the caller's comparison still
// runs.
std::vector<CorrectionPair> aligned(const std::string& original, const std::string& edited) {
    auto pairs = aligned_edit_pairs(original, edited);
    EXPECT_TRUE(pairs) << pairs.error();
    return pairs.value_or(std::vector<CorrectionPair>{});
}

// Builds exactly `count` words from a cycle of fifty. Each is followed by a space, so text
// appended by the caller becomes one more word.
std::string words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "w" + std::to_string(i % 50) + " ";
    return text;
}

TEST(EditAlignment, FindsTheChangedStretches) {
    struct Case {
        std::string original;
        std::string edited;
        std::vector<CorrectionPair> pairs;
    } cases[] = {
        {"the patient takes metoprolol", "the patient takes Metoprolol", {}},
        {"start HTN", "start htn", {{"HTN", "htn"}}},
        {"start lisa nopril today", "start lisinopril today", {{"lisa nopril", "lisinopril"}}},
        {"give so core daily", "give Zocor daily", {{"so core", "Zocor"}}},
        {"the one two three four end", "the five six seven eight end", {}},  // four words a side
        {"take daily", "take it daily", {}},                                  // pure insertion
        {"give daily, then stop", "give daily. then halt", {{"stop", "halt"}}},
        {"HTN and HTN again htn", "htn and htn again htn", {{"HTN", "htn"}}},  // each spelling once
        {"zocor then zocor", "Xocor then Xocor", {{"zocor", "Xocor"}}},        // a lower-cased pair once
        {"", "anything", {}},
    };
    // A pair is what lies between words that both texts share. In "start lisa nopril today" the
    // shared "start" and "today" leave two words against one, joined with a space. Punctuation
    // does not keep words apart: "daily," still matches "daily.", leaving only stop and halt.
    for (const auto& c : cases) EXPECT_EQ(aligned(c.original, c.edited), c.pairs) << c.original;
    // Texts of 4,001 and 4,002 words are past the limit and give no pairs, though not an error;
    // with the last word added, 4,000 a side is still compared.
    EXPECT_TRUE(aligned(words(4001), words(4001) + "x").empty());
    EXPECT_EQ(aligned(words(3999) + "zarelto", words(3999) + "Xarelto").size(), 1u);  // 4,000 a side
}

// Equal scores advance in the original first, so the removed word comes out before the new one.
TEST(EditAlignment, TiesAdvanceTheOriginal) {
    // Between the shared a and x, the b is taken out before the c is put in, so the two meet in
    // one stretch and form a pair.
    EXPECT_EQ(aligned("a b x", "a c x"), (std::vector<CorrectionPair>{{"b", "c"}}));
    // Taking out bb first lets cc match, and the new bb comes after it. A removal and an insertion
    // on opposite sides of a match are not a pair.
    EXPECT_EQ(aligned("bb cc", "cc bb"), std::vector<CorrectionPair>{});
}

TEST(EditAlignment, OnlyCloseSpellingsAndCapitalFixesGoOn) {
    // The alignment does pair "so core" with "Zocor"; the closeness filter after it drops the pair
    // as too far apart to be a spelling fix.
    EXPECT_TRUE(learnable_edit_pairs("give so core daily", "give Zocor daily")->empty());
    // A capital put on the first letter teaches nothing, whereas the change from "HTN" to "htn" is
    // kept as a capital fix.
    EXPECT_TRUE(learnable_edit_pairs("give zocor daily", "give Zocor daily")->empty());
    EXPECT_EQ(*learnable_edit_pairs("give zarelto daily", "give Xarelto daily"),
              (std::vector<CorrectionPair>{{"zarelto", "Xarelto"}}));
}

class EditLearning : public DictionaryTest {
  public:
    // Runs the whole path, from alignment to the engine's prompt. On failure it notes the error
    // and returns an empty result.
    LearnFromEditResult learn(const std::string& original, const std::string& edited) {
        auto result = learn_from_edit(links(), original, edited);
        EXPECT_TRUE(result) << result.error();
        return result.value_or(LearnFromEditResult{});
    }
    // "none" is this helper's own word for a target that is not listed; "pending", "learned" and
    // "removed" come from the progress list.
    std::string state_of(const std::string& target) {
        auto targets = get_learning_progress(links().with_database);
        for (const auto& t : *targets) {
            if (t.target == target) return t.state;
        }
        return "none";
    }
};

TEST_F(EditLearning, CapitalFixesYieldToTheUsersOwnSpelling) {
    EXPECT_EQ(learn("start HTN", "start htn").recorded, 1);
    // The first edit's candidate is cleared so that the count of zero below proves the second edit
    // recorded nothing. The user's "Htn" matches neither side exactly: it is compared without
    // regard to case.
    exec("DELETE FROM correction_candidates;"
         "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at)"
         " VALUES ('u', 'Htn', '[]', 'general', 1, 'general', 'c')");
    EXPECT_EQ(learn("start HTN", "start htn"), LearnFromEditResult{});
    EXPECT_EQ(integer("SELECT COUNT(*) FROM correction_candidates"), 0);
    EXPECT_EQ(learn("same text", "same text"), LearnFromEditResult{});
}

TEST_F(EditLearning, ThreeEditsTeachATermThatSteersTheEngine) {
    // One occurrence of the three needed: the target is pending, no term is active and the engine
    // is left alone.
    auto first = learn("give zarelto daily", "give Xarelto daily");
    EXPECT_EQ(first.recorded, 1);
    EXPECT_EQ(first.active, 0);
    EXPECT_THAT(first.targets, ElementsAre(LearningTargetSummary{"Xarelto", "pending", 1, 3}));
    EXPECT_TRUE(engine->prompts().empty());
    learn("give zarelto daily", "give Xarelto daily");
    // The third occurrence reaches the threshold. The target becomes a dictionary row whose id is
    // "learned-" and the spelling, with the misheard word as its alternative.
    auto third = learn("give zarelto daily", "give Xarelto daily");
    EXPECT_EQ(third.active, 1);
    EXPECT_THAT(third.targets, ElementsAre(LearningTargetSummary{"Xarelto", "learned", 3, 3}));
    EXPECT_EQ(rows("SELECT term || '|' || alternatives FROM dictionary WHERE id = 'learned-Xarelto'"),
              std::vector<std::string>{"Xarelto|[\"zarelto\"]"});
    // Only the edit that completed the term handed over a prompt. It did so after releasing the
    // database lock, so a slow engine does not hold up other users of the database.
    ASSERT_EQ(engine->prompts().size(), 1u);
    EXPECT_FALSE(engine->handed_under_database_lock());

    std::string json;
    write_learn_from_edit_result(json, third);
    EXPECT_EQ(json, R"({"recorded":1,"active":1,"targets":[{"target":"Xarelto","state":"learned","count":3,"threshold":3}]})");

    // Deleting the user's own term of that spelling retires the learned correction.
    exec("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at)"
         " VALUES ('u', 'Xarelto', '[]', 'general', 1, 'general', 'c')");
    // This goes through the database link alone and hands the engine nothing, which is why the
    // count of prompts below is 2 and not 3.
    ASSERT_TRUE(delete_dictionary_term(links().with_database, "u"));
    EXPECT_EQ(state_of("Xarelto"), "removed");

    // The name is trimmed. Forgetting clears the candidate, the learned row and the tombstone
    // together, so the target is unknown again and not merely removed.
    auto forgotten = forget_learning_target(links(), "  Xarelto ");
    ASSERT_TRUE(forgotten) << forgotten.error();
    EXPECT_EQ(*forgotten, 1);
    EXPECT_EQ(state_of("Xarelto"), "none");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary WHERE id = 'learned-Xarelto'"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary_tombstones"), 0);
    EXPECT_EQ(engine->prompts().size(), 2u);
    // A blank name removes nothing, yet the prompt is still refreshed.
    EXPECT_EQ(*forget_learning_target(links(), "   "), 0);
    EXPECT_EQ(engine->prompts().size(), 3u);
}

TEST_F(EditLearning, DeletingACandidateRemovesTheRowAnOlderVersionAdded) {
    // A candidate marked auto_added, with a dictionary row under an id that lacks the "learned-"
    // form. The row can be tied to the candidate by its contents, not by its id.
    exec("INSERT INTO correction_candidates (original, corrected, occurrence_count, auto_added, created_at, updated_at)"
         " VALUES ('zarelto', 'Xarelto', 3, 1, 'c', 'u');"
         "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at)"
         " VALUES ('old', 'Xarelto', '[\"zarelto\"]', 'general', 0, 'general', 'c')");
    // The id is assigned by the table, so it has to be read before the candidate is deleted.
    const auto id = integer("SELECT id FROM correction_candidates");
    auto listed = get_learned_corrections(links().with_database);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(*delete_learned_correction(links().with_database, id));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 0);
    // The second delete finds no candidate and answers false rather than failing.
    EXPECT_FALSE(*delete_learned_correction(links().with_database, id));
    EXPECT_EQ(delete_learned_correction(closed_links().with_database, id).error(), "Database not initialized");
    EXPECT_EQ(learn_from_edit(closed_links(), "give zarelto", "give Xarelto").error(), "Database not initialized");
}

TEST_F(EditLearning, ARecordingFailureKeepsWhatCameBefore) {
    // Refuses one of the two corrections in the edit below and lets the other through.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON correction_candidates WHEN new.original = 'cardia' "
         "BEGIN SELECT RAISE(ABORT, 'full'); END");
    // The unchanged words "with tacky" keep the two fixes apart, so they are recorded as two pairs
    // in text order: zarelto first, then cardia, which fails.
    auto failed = learn_from_edit(links(), "give zarelto with tacky cardia", "give Xarelto with tacky kardia");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to record correction: Query error: full");
    // Recording is not undone as a whole: the pair written before the failure stays, even though
    // the call reports an error.
    EXPECT_EQ(rows("SELECT original FROM correction_candidates"), std::vector<std::string>{"zarelto"});
}

}  // namespace
}  // namespace mt::services::dictionary::testing
