// The history, statistics and audit commands reached through the dispatch, on the simulated
// desktop with a real database in the application state.
#include "program/dispatch.h"
#include "commands/command_table.h"
#include "history_test_database.h"
#include "services/database/database.h"
#include "services/history/audit_chain.h"
#include "services/history/transcription_history.h"
#include "support/sim_app.h"
#include "support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::commands {
namespace {

// Two separate folders are used: `root` is the file tree given to the simulated desktop, and
// `folder` is where the database is opened.
class HistoryCommandTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // Commands find their database through this cell, so a test can swap it later, as the last
        // one does by setting null.
        sim.app.state->database->set(testing::open_test_database(folder.path()));
        // The export test writes here, and an export does not create a missing folder.
        std::filesystem::create_directories(root.path() / "Documents");
    }

    // Sends one command through the dispatch and waits for its answer, so the calls of a test run
    // strictly one after another. A command's own failure comes back as the error of the result
    // and does not fail the test here.
    platform::web::InvokeResult call(std::string name,
                                     nlohmann::json args = nlohmann::json::object()) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        EXPECT_TRUE(
            program::handle_invoke(sim.app, command_table(),
                                   {std::move(name), std::move(args), "main", std::move(reply)}));
        return answer.get();
    }

    // A call whose reply's front may be sent ahead: the pieces and then the reply's own text.
    std::string call_ahead(std::string name, nlohmann::json args, std::size_t& pieces_sent) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        std::string sent;
        pieces_sent = 0;
        // Differs from call() by the last field, the function that receives the pieces. It holds
        // references to `sent` and `pieces_sent`, so both must stay alive until the answer has
        // arrived, and they are read only after get().
        platform::web::InvokeCall invoke_call{std::move(name), std::move(args), "main",
                                              std::move(reply), [&](std::string piece) {
                                                  sent += piece;
                                                  ++pieces_sent;
                                              }};
        EXPECT_TRUE(program::handle_invoke(sim.app, command_table(), std::move(invoke_call)));
        auto result = answer.get();
        EXPECT_TRUE(result.has_value());
        // The failure is already reported above. The empty text keeps the next line from reading a
        // reply that is not there.
        if (!result) return {};
        // The reply's own text is the tail that follows the pieces, so the order of joining
        // matters. When nothing was sent ahead it is the whole answer.
        return sent + std::string(platform::web::preserialized_json_text(*result).value());
    }

    // The order of these members matters: `sim` is built from the path of `root`, so `root` must
    // come first, and it is also destroyed after `sim`.
    testing::TemporaryFolder root;
    testing::TestFolder folder;
    testing::SimApp sim{root.path()};
};

TEST_F(HistoryCommandTable, RecordsSavedAsObjectOrArrayAreListedAndStarred) {
    const auto object = call("save_transcription", {{"record",
                                                     {{"id", "a"},
                                                      {"text", "first note"},
                                                      {"source", "microphone"},
                                                      {"duration_ms", 10},
                                                      {"audio_length_secs", 1.5},
                                                      {"created_at", "2024-03-15T06:00:00+00:00"},
                                                      {"updated_at", "2024-03-15T06:00:00Z"},
                                                      {"is_favorite", false},
                                                      {"tags", nlohmann::json::array()}}}});
    ASSERT_TRUE(object.has_value()) << object.error();
    // The array form gives the values by position, in the field order of the object above, with
    // target_app as a tenth value that the object left out.
    const auto array =
        call("save_transcription",
             {{"record", nlohmann::json::parse(R"(["b","second note","file:x.wav",20,2.0,
            "2024-03-15T07:00:00+00:00","2024-03-15T07:00:00+00:00",false,["t"],"WINWORD"])")}});
    ASSERT_TRUE(array.has_value()) << array.error();

    // Record b was created an hour after a, so a limit of 1 must give b: the list starts with the
    // newest.
    const auto listed = testing::passed_through_value(call("get_transcription_history", {{"limit", 1}}).value());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "b");
    // Sorted keys would start with audio_length_secs and end with updated_at, so checking both
    // ends tells the record's order from a sorted one.
    EXPECT_EQ(listed[0].begin().key(), "id");  // the record's field order reaches the page
    EXPECT_EQ(std::prev(listed[0].end()).key(), "target_app");
    EXPECT_EQ(listed[0]["target_app"], "WINWORD");
    // The search answers a plain JSON value that can be indexed directly, while the history list
    // above has to be unpacked first.
    EXPECT_EQ(call("search_transcriptions", {{"query", "first"}})->at(0)["id"], "a");
    // The answer is the new state: the record was saved as no favourite, so the first toggle gives
    // true.
    EXPECT_EQ(call("toggle_favorite", {{"id", "a"}}), nlohmann::json(true));
    EXPECT_EQ(call("get_history_stats")->at("favorites_count"), 1);
    EXPECT_EQ(call("toggle_favorite", {{"id", "zz"}}).error(),
              "Failed to toggle favorite: Query error: Query returned no rows");
    // The answer is the number of records deleted.
    EXPECT_EQ(call("delete_multiple_transcriptions", {{"ids", {"a", "b"}}}), nlohmann::json(2));
}

// The full list of a long history leaves in pieces while it is written; joined, they are the
// list the command answers in one text, byte for byte. A short list goes whole.
TEST_F(HistoryCommandTable, ALongListSentAheadIsTheWholeListByteForByte) {
    // 1500 records of at least 900 bytes make over 1,350,000 bytes, past the mark of 1,048,576
    // checked below. Five records stay far under it. Shortening the words or lowering the record
    // count could leave the sending in pieces untested.
    const std::string words(900, 'w');
    sim.app.state->database->with([&](std::shared_ptr<services::Database>& database) {
        // One transaction covers all the inserts. An ASSERT that fails in here leaves only the
        // lambda, before the commit.
        auto transaction = services::Transaction::begin(*database);
        ASSERT_TRUE(transaction);
        for (int i = 0; i < 1500; ++i) {
            // The quotes and the two-byte é bring escaping and text outside ASCII into the
            // comparison. The minutes run from 10 to 59, so they need no padding, and each time is
            // shared by 30 records, so both answers must also order equal times alike.
            auto record = testing::make_record(
                "r" + std::to_string(i), words + " \"" + std::to_string(i) + "\" caf\xC3\xA9",
                "2024-03-01T10:" + std::to_string(10 + i % 50) + ":00Z");
            record.tags = {"t" + std::to_string(i % 3)};
            ASSERT_TRUE(services::upsert_transcription(*database, record));
        }
        ASSERT_TRUE(transaction->commit());
    });
    // The first limit is above the 1500 records and so asks for all of them.
    for (const std::int64_t limit : {std::int64_t{1000000}, std::int64_t{5}}) {
        const auto whole = call("get_transcription_history", {{"limit", limit}});
        ASSERT_TRUE(whole.has_value()) << whole.error();
        const std::string text(platform::web::preserialized_json_text(*whole).value());
        std::size_t pieces = 0;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of more than a
        // megabyte.
        EXPECT_TRUE(call_ahead("get_transcription_history", {{"limit", limit}}, pieces) == text)
            << "limit " << limit;
        // Pieces must be sent exactly when the whole text is larger than 1 MiB, so a short list
        // that was split would fail too.
        EXPECT_EQ(pieces > 0, text.size() > (1u << 20)) << "limit " << limit << ", "
                                                        << text.size() << " bytes";
    }
}

// A negative limit used to return every row wherever it was given. The history list keeps that
// reading; the search and the top applications have none and refuse it.
TEST_F(HistoryCommandTable, NegativeLimits) {
    for (const char* id : {"a", "b"}) {
        ASSERT_TRUE(call("save_transcription",
                         {{"record", {id, "note", "microphone", 1, 1.0, "2024-03-15T06:00:00Z",
                                      "2024-03-15T06:00:00Z", false, nlohmann::json::array(),
                                      "WINWORD"}}})
                        .has_value());
    }
    EXPECT_EQ(testing::passed_through_value(*call("get_transcription_history", {{"limit", -1}})).size(), 2u);
    // The value just below zero and the lowest 32-bit integer must be refused with the same words.
    for (const std::int64_t limit : {std::int64_t{-1}, std::int64_t{-2147483648}}) {
        EXPECT_EQ(call("search_transcriptions", {{"query", "note"}, {"limit", limit}}).error(),
                  "invalid args `limit` for command `search_transcriptions`: invalid value: "
                  "integer out of range, expected a non-negative integer");
        EXPECT_EQ(call("get_top_apps", {{"limit", limit}}).error(),
                  "invalid args `limit` for command `get_top_apps`: invalid value: integer out "
                  "of range, expected a non-negative integer");
    }
    // Zero is a valid limit and gives an empty list, so refusal starts at -1.
    EXPECT_EQ(call("search_transcriptions", {{"query", "note"}, {"limit", 0}})->size(), 0u);
    // Both records name the same application, so they are grouped into one entry.
    EXPECT_EQ(call("get_top_apps", {{"limit", 1}})->size(), 1u);
}

TEST_F(HistoryCommandTable, AuditCommandsSeeTheCellsEntries) {
    // Adapts the cell to the form append_audit_entry takes. The raw pointer is handed over inside
    // with(), so the work should not keep it after returning.
    const services::WithDatabase cell = [&](const services::DatabaseWork& work) {
        sim.app.state->database->with(
            [&](std::shared_ptr<services::Database>& database) { work(database.get()); });
    };
    services::append_audit_entry(cell, {"engine_init", "healthcare", "none", {}, {}});
    // An explicit null is accepted for the limit, as it is for `days` in the statistics test
    // below.
    const auto log = call("get_audit_log", {{"limit", nullptr}}).value();
    ASSERT_EQ(log.size(), 1u);
    // The entry was written without a word count, and the reply must show that as null and not as
    // 0.
    EXPECT_TRUE(log[0]["word_count"].is_null());
    EXPECT_EQ(call("verify_audit_chain"), nlohmann::json(true));
    EXPECT_EQ(call("get_audit_stats")->at("total_events"), 1);
    EXPECT_EQ(call("export_audit_log")->size(), 1u);
}

TEST_F(HistoryCommandTable, StatisticsAndCorrections) {
    // With no history the totals must be zero and the activity lists empty arrays, so a new user
    // gets figures and not errors.
    EXPECT_EQ(call("get_today_stats")->at("sessions"), 0);
    EXPECT_EQ(call("get_dashboard_stats", {{"days", 7}})->at("total_words"), 0);
    EXPECT_EQ(call("get_previous_period_stats", {{"days", 1}})->at("total_sessions"), 0);
    EXPECT_EQ(call("get_hourly_activity"), nlohmann::json::array());
    EXPECT_EQ(call("get_daily_activity", {{"days", 30}}), nlohmann::json::array());
    EXPECT_EQ(call("get_top_apps", {{"days", nullptr}, {"limit", 5}}), nlohmann::json::array());
    EXPECT_TRUE(call("record_correction", {{"original", "a"}, {"corrected", "b"}})->is_null());
}

TEST_F(HistoryCommandTable, ExportGoesIntoTheKnownFolders) {
    const auto inside = root.path() / "Documents/history.csv";
    EXPECT_TRUE(
        call("write_export_file", {{"path", inside.string()}, {"content", "a,b\n"}})->is_null());
    EXPECT_EQ(testing::read_file(inside), "a,b\n");
    // No `roaming` folder exists under the root, so the export already fails on opening it and the
    // allowed list is not what the message names.
    EXPECT_EQ(call("write_export_file",
                   {{"path", (root.path() / "roaming/x.csv").string()}, {"content", "x"}})
                  .error(),
              "Could not open the chosen folder: No such file or directory");
}

TEST_F(HistoryCommandTable, EmptyCellAnswersDatabaseNotInitialized) {
    // One history command and one audit command are tried, and both must give the bare text,
    // without a prefix such as the one toggle_favorite adds.
    sim.app.state->database->set(nullptr);
    EXPECT_EQ(call("get_transcription_history").error(), "Database not initialized");
    EXPECT_EQ(call("verify_audit_chain").error(), "Database not initialized");
}

}  // namespace
}  // namespace mt::commands
