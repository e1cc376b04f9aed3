// The history's full list written while its rows are read, beside the record writer it replaces
// on that path: the same text for every limit, or the same failure.
#include "history_test_database.h"
#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/history/recent_records_json.h"
#include "services/history/transcription_history.h"
#include "services/history/transcription_record_json.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

// Gtest builds a new fixture object for each test, so each one opens its own database in its own
// folder.
class RecentRecordsJson : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    // The path without pieces: the whole list must end up in `out`, and a failed write fails the
    // test here.
    std::string written(std::int32_t limit) {
        std::string out;
        EXPECT_TRUE(write_recent_transcriptions_json(*database, limit, out).has_value());
        return out;
    }

    // The pieces sent ahead and then what is left in `out`, as the page receives them.
    std::string written_in_pieces(std::int32_t limit, std::size_t piece_bytes,
                                  std::size_t& pieces_sent) {
        std::string sent;
        pieces_sent = 0;
        // The callback holds `sent` and `pieces_sent` by reference, so both must outlive the write
        // call below. An empty piece counts as a failure.
        const TextPieces pieces{[&](std::string piece) {
                                    EXPECT_FALSE(piece.empty());
                                    sent += piece;
                                    ++pieces_sent;
                                },
                                piece_bytes};
        std::string out;
        EXPECT_TRUE(write_recent_transcriptions_json(*database, limit, out, pieces).has_value());
        // What was sent ahead comes first in the list, so the remainder has to be appended after
        // it.
        return sent + out;
    }

    // The expected text: the rows are read into records first and then serialized in one go.
    std::string listed(std::int32_t limit) {
        std::string out;
        serialize_transcription_records(out, list_recent_transcriptions(*database, limit).value());
        return out;
    }

    // Declared before `database`, so it is destroyed after it: the fixture lets go of the database
    // before the folder it was opened in.
    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(RecentRecordsJson, WritesWhatTheRecordWriterWritesForEveryLimit) {
    // Characters JSON must escape, a control character with no short escape, a genuine U+FFFD, a
    // four-byte character and an empty text. The space after \x07 also ends the hex escape.
    const std::vector<std::string> texts = {
        "plain words",
        "quote \" backslash \\ slash / tab \t line\nfeed \r bell \x07 nul-free",
        "\xEF\xBF\xBD replacement, emoji \xF0\x9F\x98\x80, accents caf\xC3\xA9",
        "",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto record = testing::make_record("id-" + std::to_string(i), texts[i],
                                           "2024-03-0" + std::to_string(i + 1) + "T10:00:00Z",
                                           0.25 * static_cast<double>(i), i % 2 ? "WINWORD" : "");
        if (i == 1) record.tags = {"a", "b \"c\""};
        record.is_favorite = i == 2;
        ASSERT_TRUE(upsert_transcription(*database, record).has_value());
    }
    // Four rows are stored, so these ask for all of them, none, fewer than there are, and more
    // than there are.
    for (const std::int32_t limit : {-1, 0, 1, 3, 100}) {
        EXPECT_EQ(written(limit), listed(limit)) << "limit " << limit;
    }
    EXPECT_EQ(written(0), "[]");
    // Sent in pieces: a piece after every row, after a few rows, or none for a short list.
    struct Case {
        std::size_t piece_bytes;
        std::size_t pieces;
    };
    for (const auto& c : {Case{1, 4}, Case{400, 2}, Case{1u << 20, 0}}) {
        std::size_t sent = 0;
        EXPECT_EQ(written_in_pieces(-1, c.piece_bytes, sent), listed(-1)) << c.piece_bytes;
        EXPECT_EQ(sent, c.pieces) << c.piece_bytes;
    }
}

TEST_F(RecentRecordsJson, ARowThatCannotBeReadFailsTheWholeList) {
    ASSERT_TRUE(upsert_transcription(*database, testing::make_record("a", "one", "2024-03-01T10:00:00Z")));
    ASSERT_TRUE(upsert_transcription(*database, testing::make_record("b", "two", "2024-03-02T10:00:00Z")));
    // Row a is older than b and so is listed after it: the failure comes once a good row has been
    // read. The second fault puts the byte FF, which UTF-8 never contains, into the text.
    const char* faults[] = {
        "UPDATE transcriptions SET is_favorite = NULL WHERE id = 'a'",
        "UPDATE transcriptions SET text = CAST(X'6F6EFF' AS TEXT) WHERE id = 'a'",
    };
    // The faults add up, as row a keeps its NULL in the second round. The check asks only that
    // both readers report the same error.
    for (const char* fault : faults) {
        ASSERT_TRUE(database->execute(fault)) << fault;
        std::string out;
        const auto result = write_recent_transcriptions_json(*database, -1, out);
        ASSERT_FALSE(result.has_value()) << fault;
        EXPECT_EQ(result.error().text(), list_recent_transcriptions(*database, -1).error().text());
    }
}

}  // namespace
}  // namespace mt::services
