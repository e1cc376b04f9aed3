/*
 * Checks how upsert_correction_candidate keeps one row for each wording and counts how often the
 * same replacement comes back. Every test gets its own fixture with a pinned clock and its own
 * database, feeds pairs in through count() and reads the table back with rows(). The calls within
 * a test build on each other, so their order matters. The last test breaks the table to see how a
 * failure is reported.
 */
#include "history_test_database.h"
#include "services/database/database.h"
#include "services/database/learning_state.h"
#include "services/history/correction_counting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::services {
namespace {

class CorrectionCounting : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    // Also used for pairs that are expected to store nothing, so those must count as success. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void count(std::string_view original, std::string_view corrected) {
        ASSERT_TRUE(upsert_correction_candidate(*database, original, corrected).has_value());
    }

    // In the order the wordings were first counted.
    std::vector<CorrectionCandidate> rows() {
        auto statement = database->prepare(
            "SELECT id, original, corrected, occurrence_count, auto_added, created_at, updated_at "
            "FROM correction_candidates ORDER BY id");
        return collect_rows<CorrectionCandidate>(*statement, map_correction_candidate_row).value();
    }

    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(CorrectionCounting, SamePairCountsUpAndOtherReplacementResets) {
    count("hyper tension", "hypertension");
    auto first = rows();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].occurrence_count, 1);
    EXPECT_FALSE(first[0].auto_added);
    EXPECT_THAT(first[0].created_at,
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

    count("hyper tension", "hypertension");
    count("hyper tension", "hypertension");
    count("hyper tension", "hypertension");
    // One from the first call and three more.
    EXPECT_EQ(rows()[0].occurrence_count, 4);

    // Neither value is one that count() would write, so a column that is rewritten later shows up.
    database->execute("UPDATE correction_candidates SET auto_added = 1, created_at = 'then'")
        .value();
    count("hyper tension", "Hypertension");  // differs in case only: another replacement
    auto reset = rows()[0];
    EXPECT_EQ(reset.occurrence_count, 1);
    EXPECT_EQ(reset.corrected, "Hypertension");
    EXPECT_TRUE(reset.auto_added);        // never changed here
    EXPECT_EQ(reset.created_at, "then");  // first time kept
    EXPECT_EQ(reset.id, first[0].id);

    // The row remembers only its latest replacement, so the earlier count of 4 is lost and this is
    // 1, not 5.
    count("hyper tension", "hypertension");  // back to the first one starts again
    EXPECT_EQ(rows()[0].occurrence_count, 1);
}

TEST_F(CorrectionCounting, WordingCaseRules) {
    count("Metformin", "metformin HCl");
    count("METFORMIN", "metformin HCl");  // ASCII case: the same wording, which takes the new case
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].original, "METFORMIN");
    EXPECT_EQ(stored[0].occurrence_count, 2);

    count("\xC3\xA9tude", "study");  // étude
    count("\xC3\x89tude", "study");  // Étude: letters outside ASCII keep their case
    // The METFORMIN row and one for each spelling of étude.
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(CorrectionCounting, TrimmedEmptyAndIdenticalPairs) {
    count("  left  ", "\tright\n");
    count("same", "same");
    count(" same ", "same");
    count("", "x");
    count("x", "   ");
    count("\xE2\x80\x83wide\xE2\x80\x83", "narrow");  // em spaces are white space too
    const auto stored = rows();
    // Only the first and last calls leave a row. The pairs between them are equal after trimming
    // or have an empty side.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].original, "left");
    EXPECT_EQ(stored[0].corrected, "right");
    EXPECT_EQ(stored[1].original, "wide");
}

TEST_F(CorrectionCounting, FailureIsAQueryError) {
    // The pair used next is neither empty nor identical, so it is not skipped and has to reach the
    // dropped table.
    database->execute("DROP TABLE correction_candidates").value();
    const auto failed = upsert_correction_candidate(*database, "a", "b");
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().text(), ::testing::StartsWith("Query error: "));
}

}  // namespace
}  // namespace mt::services
