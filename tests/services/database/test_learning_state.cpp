/*
 * Checks how stored correction candidates are grouped into targets, which state a target gets and
 * which of its originals apply. The fixture loads the targets, loads each one again by name to see
 * that both ways agree, and turns them into short lines for comparison. Candidates supply the
 * counts and the order; dictionary rows, switched-off sets and tombstones, added by SQL, then
 * change the outcome. The tests for common and distinctive words run apart from the database, with
 * a replaced word list.
 */
#include "learning_fixture.h"
#include "services/database/learning_state.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using States = std::vector<std::string>;

// "target:state:count" then each original as "original=applies".
std::string summary(const LearningTarget& target) {
    // The last field names the rule behind the count. With "total" the count is the sum over the
    // originals, so 3 and 3 give 6; with "single" it is the highest one, so 2 and 2 give 2.
    std::string text = target.target + ":" + target.state + ":" + std::to_string(target.count) +
                       (target.by_total ? ":total" : ":single");
    for (const auto& original : target.originals) {
        text += " " + original.original + "=" + (original.applies ? "1" : "0");
    }
    return text;
}

class LearningState : public testing::LearningTest {
  protected:
    // A failed load is recorded as a failure and then treated as no targets, so the loop never
    // reads a missing value.
    States state() {
        auto targets = load_learning_state(db());
        EXPECT_TRUE(targets.has_value()) << targets.error().text();
        States summaries;
        for (const auto& target : targets.value_or(std::vector<LearningTarget>{})) {
            // The target read from its own rows (as a deleted term's is) is the same.
            auto alone = load_learning_target(db(), target.target);
            // The three steps check that the load worked, that a target was found, and that it
            // equals the one from the full load.
            EXPECT_TRUE(alone && *alone && **alone == target) << target.target;
            summaries.push_back(summary(target));
        }
        return summaries;
    }
};

TEST(WordTests, CommonWords) {
    // The hook knows two words only, so "well-known" passes by its parts while "well-zyrtec" fails
    // on the second. "Ox" and "B12" are common although the hook does not know them.
    set_word_test_hooks(
        {.is_english_word = [](std::string_view w) { return w == "well" || w == "known"; }});
    struct Case {
        const char* word;
        bool common;
    };
    const Case cases[] = {
        {"", true},           {"...", true},          {"a", true},       {"Ox", true},
        {"well", true},       {"Well,", true},        {"(known)", true}, {"well-known", true},
        {"well.known", true}, {"well-zyrtec", false}, {"covid19", true}, {"B12", true},
        {"zyrtec", false},    {"café", false},        {"don't", false},  {"I\u2019d", true},
        {"ZYRTEC", false},    {"x-ray", false},       {"\u00bd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_common_word(c.word), c.common) << c.word;
    // Blank text has no word that could be distinctive; one uncommon word among common ones is
    // enough.
    EXPECT_FALSE(has_distinctive_word("   "));
    EXPECT_FALSE(has_distinctive_word("well known"));
    EXPECT_TRUE(has_distinctive_word("well known zyrtec"));
    // The hooks outlive this test, so they are cleared to keep the two-word list out of later
    // ones.
    set_word_test_hooks({});
}

TEST_F(LearningState, NoCandidatesNoTargets) { EXPECT_TRUE(state().empty()); }

// Doubled and leading spaces are folded, so the first two candidates share one target with count 1
// + 1 = 2. The lower-case spelling stays a target of its own.
TEST_F(LearningState, TargetsGroupByWhiteSpaceButNotByCase) {
    candidate("zertec", "Zyrtec  syrup", 1, 3);
    candidate("zirtec", " Zyrtec syrup", 1, 2);
    candidate("zyrtek", "zyrtec syrup", 1, 1);
    EXPECT_EQ(state(), (States{"Zyrtec syrup:pending:2:total zertec=0 zirtec=0",
                               "zyrtec syrup:pending:1:total zyrtek=0"}));
    // The lookup by name minds case as well, and a name without a target is a successful load
    // holding nothing, not an error.
    auto none = load_learning_target(db(), "ZYRTEC SYRUP");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// Summed, the counts would give 4 and pass the limit of three, but for a target of ordinary words
// only the highest single count matters. After the update only the original that reached three
// applies.
TEST_F(LearningState, OrdinaryTargetLearnsOnlyFromAnOriginalSeenThreeTimes) {
    candidate("the patience", "the patient", 2, 2);
    candidate("the passion", "the patient", 2, 1);
    EXPECT_EQ(state(), States{"the patient:pending:2:single the patience=0 the passion=0"});
    exec("UPDATE correction_candidates SET occurrence_count = 3 WHERE original = 'the passion';");
    EXPECT_EQ(state(), States{"the patient:learned:3:single the patience=0 the passion=1"});
}

// One sighting each makes 1 + 1 + 1 = 3, enough for a distinctive target.
TEST_F(LearningState, DistinctiveTargetLearnsByTotalAndAppliesSafeOriginals) {
    candidate("zertec", "Zyrtec", 1, 3);
    candidate("the patient", "Zyrtec", 1, 2);  // ordinary words: never alone
    candidate("sir tech", "Zyrtec", 1, 1);
    EXPECT_EQ(state(), States{"Zyrtec:learned:3:total zertec=1 the patient=0 sir tech=1"});
}

// The -5 is taken as 0, so the total stays 2 instead of falling to -3.
TEST_F(LearningState, NegativeCountsAddNothing) {
    candidate("zertec", "Zyrtec", 2, 2);
    candidate("zirtec", "Zyrtec", -5, 1);
    EXPECT_EQ(state(), States{"Zyrtec:pending:2:total zertec=0 zirtec=0"});
}

// The tombstone leaves the count of 5 as it is but changes the state and stops the original from
// applying.
TEST_F(LearningState, TombstonedLearnedRowRemovesTheTarget) {
    candidate("zertec", "Zyrtec", 5, 1);
    exec("INSERT INTO dictionary_tombstones VALUES ('learned-Zyrtec', 'learned', 'c');");
    EXPECT_EQ(state(), States{"Zyrtec:removed:5:total zertec=0"});
    // Only the "learned" category counts.
    exec("UPDATE dictionary_tombstones SET category = 'healthcare';");
    EXPECT_EQ(state(), States{"Zyrtec:learned:5:total zertec=1"});
}

TEST_F(LearningState, SwitchedOffSetsHideTheTarget) {
    candidate("zertec", "Zyrtec", 1, 3);
    candidate("zirtec", "Zyrtec", 1, 2);
    candidate("zyrtek", "Zyrtec", 3, 1);
    exec(
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('Off', 0, 'c');"
        "INSERT INTO dictionary (id, term, created_at, vocab_set) VALUES ('u', 'Zyrtec', 'c', "
        "'Off');");
    // State and total, 1 + 1 + 3 = 5, are unaffected; only the applying flags drop. The order
    // follows the fourth argument, not the count, so zyrtek comes last.
    EXPECT_EQ(state(), States{"Zyrtec:learned:5:total zertec=0 zirtec=0 zyrtek=0"});
    // The same term in an active row is not hidden.
    exec("INSERT INTO dictionary (id, term, created_at) VALUES ('v', 'Zyrtec', 'c');");
    EXPECT_EQ(state(), States{"Zyrtec:learned:5:total zertec=1 zirtec=1 zyrtek=1"});
}

TEST_F(LearningState, EditedLearnedRowDecidesWhichOriginalsApply) {
    candidate("zertec", "Zyrtec", 3, 2);
    candidate("zirtec", "Zyrtec", 3, 1);
    exec(
        "INSERT INTO dictionary (id, term, alternatives, created_at, user_modified) VALUES "
        "('learned-Zyrtec', 'Zyrtec', '[\"ZERTEC\"]', 'c', 1);");
    // The edited list is matched without regard to case, so "ZERTEC" lets zertec apply. Zirtec is
    // not in the list and stays off despite its three sightings.
    EXPECT_EQ(state(), States{"Zyrtec:learned:6:total zertec=1 zirtec=0"});

    exec(
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('Off', 0, 'c');"
        "UPDATE dictionary SET user_modified = 0, vocab_set = 'Off';");
    // The row no longer counts as edited, but its set is switched off, so neither original
    // applies.
    EXPECT_EQ(state(), States{"Zyrtec:learned:6:total zertec=0 zirtec=0"});
}

// One candidate with a NULL time makes the whole load fail; it is not skipped, which would give a
// total that is silently too low.
TEST_F(LearningState, UnreadableCandidateFailsTheCall) {
    candidate("zertec", "Zyrtec", 3, 1);
    exec("UPDATE correction_candidates SET updated_at = NULL;");
    EXPECT_FALSE(load_learning_state(db()).has_value());
}

}  // namespace
}  // namespace mt::services
