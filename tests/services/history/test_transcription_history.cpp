/*
 * Runs the transcription history against a real database: saving, listing, searching, marking
 * favorites, editing and deleting, and then the JSON form of a record. Database tests store rows
 * through `save` and read them back through the list and search calls, so they also show that the
 * search index follows each write. Where the calls can't show or produce a state, such as the row
 * number or malformed tags, the test goes to the table with SQL. The clock is pinned, which lets
 * update times be compared exactly. The JSON tests at the end use no database.
 */
#include "history_test_database.h"
#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/history/transcription_history.h"
#include "services/history/transcription_record_json.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::services {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Keeps the order of the records, so a matcher on the result can check ranking as well as
// membership.
std::vector<std::string> ids_of(const std::vector<TranscriptionRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
}

class History : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    // A failed ASSERT returns from this helper only; the calling test records the failure and
    // carries on.
    void save(const TranscriptionRecord& record) {
        ASSERT_TRUE(upsert_transcription(*database, record).has_value());
    }

    // Must stay above `database`: members are destroyed in reverse order, so the fixture drops its
    // database handle before the folder goes.
    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(History, UpsertOfExistingIdReplacesFieldsKeepsRowAndReindexes) {
    auto first =
        testing::make_record("a", "patient denies chest pain", "2024-03-01T10:00:00+00:00");
    first.tags = {"cardio", "follow \"up\""};
    save(first);
    save(testing::make_record("b", "unrelated note", "2024-03-02T10:00:00+00:00"));
    // The search joins the index to the table by rowid, so an upsert must not move the row. Saving
    // b first makes a move visible: a row deleted and inserted again would be numbered after b
    // instead of getting its old number back.
    const auto rowid = database->query_int64("SELECT rowid FROM transcriptions WHERE id = 'a'");

    auto edited = first;
    edited.text = "patient reports mild headache";
    edited.is_favorite = true;
    edited.updated_at = "2024-03-05T09:00:00Z";
    edited.target_app = "WINWORD";
    save(edited);

    EXPECT_EQ(database->query_int64("SELECT rowid FROM transcriptions WHERE id = 'a'"), rowid);
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions"), 2);
    // Compares the whole record, so the new text, favorite flag, update time and app must all be
    // stored, and the tags and creation time must survive.
    EXPECT_THAT(search_transcriptions(*database, "headache", 50).value(), ElementsAre(edited));
    // The word from the old text must be gone from the index, not just joined by the new ones.
    EXPECT_THAT(search_transcriptions(*database, "chest", 50).value(), IsEmpty());
    // Tags are stored as a compact JSON array with inner quotes escaped. The comparison is done in
    // SQL, which gives 1 when the stored text is exactly this.
    EXPECT_EQ(database->query_int64("SELECT tags = '[\"cardio\",\"follow \\\"up\\\"\"]' FROM "
                                    "transcriptions WHERE id = 'a'"),
              1);
}

TEST_F(History, HistoryLimitsAndOrder) {
    // The rows are one second apart, so r119, at 00:01:59, is the newest and must be listed first.
    for (int i = 0; i < 120; ++i) {
        save(testing::make_record(fmt::format("r{:03}", i), "words here",
                                  fmt::format("2024-01-01T00:{:02}:{:02}+00:00", i / 60, i % 60)));
    }
    const auto limited = list_recent_transcriptions(*database, kDefaultHistoryLimit).value();
    ASSERT_EQ(limited.size(), 100u);
    EXPECT_EQ(limited.front().id, "r119");
    // Zero means no rows and a negative limit means no limit, for the list and the search alike.
    EXPECT_EQ(list_recent_transcriptions(*database, 0)->size(), 0u);
    EXPECT_EQ(list_recent_transcriptions(*database, -1)->size(), 120u);
    EXPECT_EQ(search_transcriptions(*database, "words", kDefaultSearchLimit)->size(), 50u);
    EXPECT_EQ(search_transcriptions(*database, "words", 0)->size(), 0u);
    EXPECT_EQ(search_transcriptions(*database, "words", -1)->size(), 120u);
}

TEST_F(History, SearchRanksAndUsesQuerySyntax) {
    // Both of the first two texts have three words, so length does not affect their order: three
    // occurrences of the term outrank one.
    save(testing::make_record("once", "the aorta once", "2024-03-01T10:00:00+00:00"));
    save(testing::make_record("thrice", "aorta aorta aorta", "2024-03-02T10:00:00+00:00"));
    save(testing::make_record("other", "aortic valve", "2024-03-03T10:00:00+00:00"));
    EXPECT_THAT(ids_of(search_transcriptions(*database, "aorta", 50).value()),
                ElementsAre("thrice", "once"));
    // The prefix also reaches "aortic". Only membership is checked here, not the order among the
    // three.
    EXPECT_THAT(ids_of(search_transcriptions(*database, "aort*", 50).value()),
                ::testing::UnorderedElementsAre("thrice", "once", "other"));
    EXPECT_THAT(ids_of(search_transcriptions(*database, "aorta NOT once", 50).value()),
                ElementsAre("thrice"));
    // Malformed query syntax must come back as an error, not as an empty result.
    for (const char* bad : {"\"unclosed", "AND"}) {
        const auto failed = search_transcriptions(*database, bad, 50);
        ASSERT_FALSE(failed.has_value()) << bad;
        EXPECT_THAT(failed.error().text(), HasSubstr("Query error: "));
    }
}

TEST_F(History, UnreadableTagsListAsEmpty) {
    save(testing::make_record("a", "text", "2024-03-01T10:00:00+00:00"));
    // Valid JSON but not an array: the record must still be listed, with no tags, instead of
    // failing the whole list.
    database->execute("UPDATE transcriptions SET tags = '{\"not\":\"a list\"}'").value();
    EXPECT_THAT(list_recent_transcriptions(*database, 10).value().at(0).tags, IsEmpty());
}

TEST_F(History, ToggleFavoriteFlipsAndStamps) {
    save(testing::make_record("a", "text", "2024-03-01T10:00:00+00:00"));
    // The clock moves on a second before each toggle, so each expected stamp can only come from
    // that toggle. The call answers the new state, not the old one.
    testing::pin_clock(testing::utc("2024-03-15T07:00:01"));
    EXPECT_EQ(toggle_favorite(*database, "a"), true);
    auto record = list_recent_transcriptions(*database, 1).value().at(0);
    EXPECT_EQ(record.updated_at, "2024-03-15T07:00:01+00:00");
    testing::pin_clock(testing::utc("2024-03-15T07:00:02"));
    EXPECT_EQ(toggle_favorite(*database, "a"), false);
    record = list_recent_transcriptions(*database, 1).value().at(0);
    EXPECT_FALSE(record.is_favorite);
    EXPECT_EQ(record.updated_at, "2024-03-15T07:00:02+00:00");

    // An unknown id is an error here, whereas update and delete answer false for one.
    const auto missing = toggle_favorite(*database, "nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "Query error: Query returned no rows");
}

TEST_F(History, DeleteAndUpdateOfMissingIdAnswerFalse) {
    save(testing::make_record("a", "old", "2024-03-01T10:00:00+00:00"));
    EXPECT_EQ(update_transcription_text(*database, "nope", "x"), false);
    EXPECT_EQ(delete_transcription(*database, "nope"), false);
    EXPECT_EQ(update_transcription_text(*database, "a", "new words"), true);
    const auto record = list_recent_transcriptions(*database, 1).value().at(0);
    EXPECT_EQ(record.text, "new words");
    // The pinned time, not the creation time the record was saved with: editing the text stamps
    // the row.
    EXPECT_EQ(record.updated_at, "2024-03-15T07:00:00+00:00");
    // The index must follow both the edit and, below, the delete.
    EXPECT_EQ(search_transcriptions(*database, "new", 5)->size(), 1u);
    EXPECT_EQ(delete_transcription(*database, "a"), true);
    EXPECT_EQ(search_transcriptions(*database, "new", 5)->size(), 0u);
}

TEST_F(History, DeleteMultipleIsAllOrNothing) {
    for (const char* id : {"a", "b", "c"}) {
        save(testing::make_record(id, "text", "2024-03-01T10:00:00+00:00"));
    }
    EXPECT_EQ(delete_multiple_transcriptions(*database, {}), 0);
    // The result counts deleted rows, not ids passed: a is given twice and zz does not exist, so
    // it is 1.
    EXPECT_EQ(delete_multiple_transcriptions(*database, {"a", "a", "zz"}), 1);

    // One id more than SQLite's default limit of 32766 bound variables. Both remaining rows are
    // named, c only at the very end, so a delete done in batches would have removed b before
    // failing; the count of 2 below shows nothing was touched.
    std::vector<std::string> too_many(32767, "b");
    too_many.back() = "c";
    const auto refused = delete_multiple_transcriptions(*database, too_many);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error().text(), HasSubstr("too many SQL variables"));
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions"), 2);

    too_many.pop_back();  // 32766 ids: the most one statement takes
    // Dropping the last entry also dropped the only c, so it is written over the last b. The ids
    // now name two rows, b many times and c once.
    too_many.back() = "c";
    EXPECT_EQ(delete_multiple_transcriptions(*database, too_many), 2);
}

TEST(TranscriptionRecordJson, ReadsObjectAndArrayForms) {
    // Shows what the object form tolerates: a missing target_app reads as empty, an integer is
    // accepted for the seconds, and an unknown key is ignored.
    const auto object = nlohmann::json::parse(R"({"id":"a","text":"t","source":"microphone",
        "duration_ms":12,"audio_length_secs":1,"created_at":"c","updated_at":"u",
        "is_favorite":true,"tags":["x"],"extra":1})");
    const auto record = read_transcription_record(object).value();
    EXPECT_EQ(record.target_app, "");
    EXPECT_EQ(record.audio_length_secs, 1.0);
    EXPECT_EQ(record.tags, std::vector<std::string>{"x"});

    // The array form goes by position. The tenth element, target_app, may be left off, as the
    // shorter array below shows.
    const auto array =
        nlohmann::json::parse(R"(["a","t","microphone",12,1.5,"c","u",false,[],"EXCEL"])");
    EXPECT_EQ(read_transcription_record(array)->target_app, "EXCEL");
    const auto short_array =
        nlohmann::json::parse(R"(["a","t","microphone",12,1.5,"c","u",false,[]])");
    EXPECT_EQ(read_transcription_record(short_array)->target_app, "");
}

TEST(TranscriptionRecordJson, RefusesMissingAndMistypedFields) {
    // Each input has one thing wrong, paired with a fragment its error must contain. A null
    // target_app is refused although an absent one is accepted, 1 does not pass for true, and 1.5
    // does not pass for an integer. The six-element array stops after created_at, so updated_at is
    // the first field reported missing.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"a","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,
             "updated_at":"u","is_favorite":true,"tags":[]})",
         "missing field `created_at`"},
        {R"({"id":"a","text":"t","source":"s","duration_ms":1.5,"audio_length_secs":1,
             "created_at":"c","updated_at":"u","is_favorite":true,"tags":[]})",
         "`duration_ms`"},
        {R"({"id":"a","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,
             "created_at":"c","updated_at":"u","is_favorite":1,"tags":[]})",
         "`is_favorite`"},
        {R"({"id":"a","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,
             "created_at":"c","updated_at":"u","is_favorite":true,"tags":[3]})",
         "`tags`"},
        {R"({"id":"a","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,
             "created_at":"c","updated_at":"u","is_favorite":true,"tags":[],"target_app":null})",
         "`target_app`"},
        {R"(["a","t","s",1,1,"c","u",true,[],"app","extra"])", "at most 10"},
        {R"(["a","t","s",1,1,"c"])", "missing field `updated_at`"},
        {R"("text")", "expected a transcription record"},
    };
    for (const auto& [text, error] : cases) {
        const auto read = read_transcription_record(nlohmann::json::parse(text));
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_THAT(read.error(), HasSubstr(error));
    }
}

TEST(TranscriptionRecordJson, WritesKeysInFieldOrder) {
    auto record = testing::make_record("a", "say \"hi\"", "2024-03-01T10:00:00+00:00", 3.0);
    record.tags = {"x"};
    std::string out;
    // Compared as text because parsing the output would hide the key order. It also pins that a
    // whole number of seconds keeps its ".0".
    serialize_transcription_records(out, {record});
    EXPECT_EQ(out,
              "[{\"id\":\"a\",\"text\":\"say \\\"hi\\\"\",\"source\":\"microphone\","
              "\"duration_ms\":1200,\"audio_length_secs\":3.0,"
              "\"created_at\":\"2024-03-01T10:00:00+00:00\","
              "\"updated_at\":\"2024-03-01T10:00:00+00:00\",\"is_favorite\":false,"
              "\"tags\":[\"x\"],\"target_app\":\"\"}]");
}

}  // namespace
}  // namespace mt::services
