/*
 * Checks how learned spellings travel from rows in a fixture database to corrected text. Rows go
 * in through the fixture, load_personal_corrections turns them into ordered pairs or an error, and
 * the stage applies such pairs to a text. The stage tests keep one stages object while the rows
 * change beneath it, so an answer held over from an earlier run would fail them. The fixed
 * corrections per edition need no database and are tested apart.
 */
#include "services/correction/personal_corrections.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"
#include "services/correction/vocabulary_correction_stages.h"

namespace mt::services::correction {
namespace {

using Pairs = std::vector<CorrectionPair>;

class PersonalCorrections : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
    testing::FixtureDatabase db_;
};

// The forms are 9, 9 and 7 characters long, so "lay six" comes last although it was added first
// and has the latest date.
TEST_F(PersonalCorrections, LearnedHeardFormsLongestFirstOncePerSpelling) {
    db_.add_candidate("lay six", "Lasix", 3, "2026-01-03T00:00:00+00:00");
    db_.add_candidate("Lay Sicks", "Lasix", 4, "2026-01-02T00:00:00+00:00");
    db_.add_candidate("zen", "Zenpep", 1);  // not learned yet
    db_.add_candidate("LAY SIX X", "Lasix X", 3, "2026-01-01T00:00:00+00:00");
    auto pairs = load_personal_corrections(db_.store());
    ASSERT_TRUE(pairs) << pairs.error();
    EXPECT_EQ(*pairs, (Pairs{{"LAY SIX X", "Lasix X"}, {"Lay Sicks", "Lasix"}, {"lay six", "Lasix"}}));
}

TEST_F(PersonalCorrections, CapitalHeardFormIsDroppedWhenAnotherRowHoldsThePhrase) {
    db_.add_candidate("NASA", "nasa", 3);
    EXPECT_EQ(*load_personal_corrections(db_.store()), (Pairs{{"NASA", "nasa"}}));
    // Nasa differs from the heard form only in its capitals, which is enough to drop the pair.
    db_.add_user_term("Nasa", {});
    EXPECT_EQ(*load_personal_corrections(db_.store()), Pairs{});
    // A failed read must come back as an error, distinct from the successful but empty list just
    // above.
    db_.close();
    EXPECT_FALSE(load_personal_corrections(db_.store()));
}

TEST_F(PersonalCorrections, TheStageLogsOnlyWhenItApplies) {
    VocabularyCorrectionStages stages(&db_.store());
    const cleanup::CorrectionRun run{};
    std::optional<std::string> result;
    auto log = testing::capture_log([&] {
        result = stages.run(cleanup::CorrectionSlot::PersonalCorrections, "lay six daily", run);
    });
    // No value means that no correction applied, so the caller keeps its own text.
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(log.empty()) << log;
    db_.add_candidate("lay six", "Lasix", 3);
    db_.add_candidate("afebrile", "febrile", 5);  // never applied
    log = testing::capture_log([&] {
        result = stages.run(cleanup::CorrectionSlot::PersonalCorrections, "lay six, afebrile", run);
    });
    EXPECT_EQ(result, "Lasix, afebrile");
    // Both rows have a high enough count, yet the log says 1: only the pair that is left once the
    // unsafe one is dropped gets counted.
    EXPECT_NE(log.find("Applying 1 personal corrections (speaker adaptation)"), std::string::npos) << log;
}

TEST_F(PersonalCorrections, TheStageSeesACandidateReachItsThreshold) {
    VocabularyCorrectionStages stages(&db_.store());
    const cleanup::CorrectionRun run{};
    db_.add_candidate("lay six", "Lasix", 2);
    EXPECT_EQ(stages.run(cleanup::CorrectionSlot::PersonalCorrections, "lay six", run), std::nullopt);
    // Going from 2 to 3 occurrences crosses the threshold.
    db_.exec("UPDATE correction_candidates SET occurrence_count = 3, updated_at = '2026-02-01T00:00:00+00:00'");
    EXPECT_EQ(stages.run(cleanup::CorrectionSlot::PersonalCorrections, "lay six", run), "Lasix");
    db_.exec("DELETE FROM correction_candidates");
    EXPECT_EQ(stages.run(cleanup::CorrectionSlot::PersonalCorrections, "lay six", run), std::nullopt);
}

TEST(SpecialtyCorrections, FixedRowsPerEdition) {
    // Each row is edition, text, expected. Edition names match in any case, a fix applies at each
    // place it fits (both "EBIT de"), and the general or absent edition changes nothing.
    const std::tuple<std::optional<std::string_view>, const char*, const char*> cases[] = {
        {"Healthcare", "on lesinipral, creatinine is 0. 9", "on lisinopril, creatinine is 0.9"},
        {"HEALTHCARE", "EGFAR low", "eGFR low"},
        {"finance", "adjusted EBIT de and EBIT de bridge", "adjusted EBITDA and EBITDA bridge"},
        {"insurance", "the policer holder", "the policyholder"},
        {"legal", "coverage council", "coverage counsel"},
        {"general", "lesinipral", "lesinipral"},
        {std::nullopt, "lesinipral", "lesinipral"},
    };
    for (auto [edition, text, expected] : cases) EXPECT_EQ(apply_specialty_corrections(text, edition), expected) << text;
}

}  // namespace
}  // namespace mt::services::correction
