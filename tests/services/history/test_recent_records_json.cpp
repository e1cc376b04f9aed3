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

class RecentRecordsJson : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    std::string written(std::int32_t limit) {
        std::string out;
        EXPECT_TRUE(write_recent_transcriptions_json(*database, limit, out).has_value());
        return out;
    }

    std::string listed(std::int32_t limit) {
        std::string out;
        serialize_transcription_records(out, list_recent_transcriptions(*database, limit).value());
        return out;
    }

    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(RecentRecordsJson, WritesWhatTheRecordWriterWritesForEveryLimit) {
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
    for (const std::int32_t limit : {-1, 0, 1, 3, 100}) {
        EXPECT_EQ(written(limit), listed(limit)) << "limit " << limit;
    }
    EXPECT_EQ(written(0), "[]");
}

TEST_F(RecentRecordsJson, ARowThatCannotBeReadFailsTheWholeList) {
    ASSERT_TRUE(upsert_transcription(*database, testing::make_record("a", "one", "2024-03-01T10:00:00Z")));
    ASSERT_TRUE(upsert_transcription(*database, testing::make_record("b", "two", "2024-03-02T10:00:00Z")));
    const char* faults[] = {
        "UPDATE transcriptions SET is_favorite = NULL WHERE id = 'a'",
        "UPDATE transcriptions SET text = CAST(X'6F6EFF' AS TEXT) WHERE id = 'a'",
    };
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
