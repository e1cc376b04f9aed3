#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/audit_bodies.h"
#include "commands/correction_counting_bodies.h"
#include "commands/history_bodies.h"
#include "commands/statistics_bodies.h"
#include "history_test_database.h"
#include "platform/sim/known_folders.h"
#include "services/database/database.h"
#include "services/history/audit_chain.h"
#include "services/history/transcription_history.h"

namespace mt::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class CommandBodies : public ::testing::Test {
protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    testing::TestFolder folder;
    std::shared_ptr<services::Database> database;
};

TEST_F(CommandBodies, EveryDatabaseCommandAnswersWhenTheSlotIsEmpty) {
    const BodyReply replies[] = {
        get_transcription_history(nullptr, {}),
        search_transcriptions(nullptr, "x", {}),
        toggle_favorite(nullptr, "a"),
        delete_transcription(nullptr, "a"),
        update_transcription_text(nullptr, "a", "b"),
        delete_multiple_transcriptions(nullptr, {}),
        save_transcription(nullptr, nlohmann::json::parse(
                                        R"(["a","t","s",1,1,"c","u",false,[]])")),
        get_today_stats(nullptr),
        get_dashboard_stats(nullptr, 7),
        get_previous_period_stats(nullptr, 7),
        get_hourly_activity(nullptr, {}),
        get_daily_activity(nullptr, {}),
        get_top_apps(nullptr, {}, {}),
        get_history_stats(nullptr),
        get_audit_log(nullptr, {}),
        export_audit_log(nullptr),
        get_audit_stats(nullptr),
        verify_audit_chain(nullptr),
        record_correction(nullptr, "a", "b"),
    };
    for (const auto& reply : replies) {
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "Database not initialized");
    }
}

TEST_F(CommandBodies, HistoryRepliesAndFailureTexts) {
    const auto saved = save_transcription(database.get(), nlohmann::json::parse(R"({
        "id":"a","text":"chest pain","source":"microphone","duration_ms":5,
        "audio_length_secs":2.5,"created_at":"2024-03-15T06:00:00+00:00",
        "updated_at":"2024-03-15T06:00:00Z","is_favorite":false,"tags":[]})"));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->is_null());

    const auto history = get_transcription_history(database.get(), std::nullopt).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].begin().key(), "id");
    EXPECT_EQ(history[0]["target_app"], "");
    EXPECT_EQ(history[0]["audio_length_secs"], 2.5);

    EXPECT_EQ(toggle_favorite(database.get(), "a"), nlohmann::ordered_json(true));
    EXPECT_EQ(toggle_favorite(database.get(), "missing").error(),
              "Failed to toggle favorite: Query error: Query returned no rows");
    EXPECT_THAT(search_transcriptions(database.get(), "\"open", {}).error(),
                StartsWith("Search failed: Query error: "));
    EXPECT_EQ(update_transcription_text(database.get(), "missing", "x"),
              nlohmann::ordered_json(false));
    EXPECT_THAT(delete_multiple_transcriptions(database.get(),
                                               std::vector<std::string>(32767, "a"))
                    .error(),
                StartsWith("Failed to delete: Query error: "));
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions"), 1);
    EXPECT_EQ(delete_multiple_transcriptions(database.get(), {"a", "b"}),
              nlohmann::ordered_json(1));
}

TEST_F(CommandBodies, BadRecordIsAnArgumentErrorBeforeAnythingIsWritten) {
    const auto refused = save_transcription(database.get(), nlohmann::json::parse(
        R"({"id":"a","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,
            "updated_at":"u","is_favorite":false,"tags":[]})"));
    EXPECT_EQ(refused.error(),
              "invalid args `record` for command `save_transcription`: missing field `created_at`");
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions"), 0);
}

TEST_F(CommandBodies, StatisticsReplyKeysInOrder) {
    const auto stats = get_dashboard_stats(database.get(), std::nullopt).value();
    std::vector<std::string> keys;
    for (const auto& item : stats.items()) keys.push_back(item.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("total_words", "total_duration_ms",
                                             "total_recording_secs", "average_wpm",
                                             "time_saved_minutes", "active_days_streak",
                                             "best_streak", "active_days", "total_sessions"));
    EXPECT_EQ(get_top_apps(database.get(), 7, std::nullopt), nlohmann::ordered_json::array());

    database->execute("DROP TABLE transcriptions").value();
    EXPECT_THAT(get_today_stats(database.get()).error(),
                StartsWith("Failed to get today stats: Query error: "));
    EXPECT_THAT(get_history_stats(database.get()).error(),
                StartsWith("Failed to get stats: Query error: "));
}

TEST_F(CommandBodies, AuditRepliesMaskAndLimit) {
    for (int i = 0; i < 5; ++i) {
        services::append_audit_entry(database.get(),
                                     {"transcription_complete", "", "microphone", 1.0, i});
    }
    database->execute("UPDATE audit_log SET model_path = '/home/user/models/ggml.bin'").value();
    const auto log = get_audit_log(database.get(), 2).value();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["word_count"], 4);
    EXPECT_EQ(log[0]["model_path"], "local-only");
    EXPECT_EQ(get_audit_log(database.get(), -1)->size(), 5u);
    EXPECT_EQ(export_audit_log(database.get())->size(), 5u);
    EXPECT_EQ(verify_audit_chain(database.get()), nlohmann::ordered_json(false));
    const auto stats = get_audit_stats(database.get()).value();
    EXPECT_EQ(stats["chain_valid"], false);
    EXPECT_EQ(stats["total_words"], 10);

    database->execute("DROP TABLE audit_log").value();
    EXPECT_THAT(get_audit_log(database.get(), {}).error(), StartsWith("Query error: "));
    EXPECT_THAT(verify_audit_chain(database.get()).error(), StartsWith("Query error: "));
}

TEST_F(CommandBodies, RecordCorrectionAndItsFailure) {
    EXPECT_TRUE(record_correction(database.get(), "a", "b")->is_null());
    database->execute("DROP TABLE correction_candidates").value();
    EXPECT_THAT(record_correction(database.get(), "a", "b").error(),
                StartsWith("Failed to record correction: Query error: "));
}

TEST_F(CommandBodies, ExportWriterUsesTheKnownFolders) {
    std::filesystem::create_directories(folder.path() / "Documents");
    platform::sim::SimKnownFolders folders(folder.path());
    EXPECT_TRUE(write_export_file(folders, (folder.path() / "Documents/a.csv").string(), "x")
                    ->is_null());
    EXPECT_EQ(write_export_file(folders, (folder.path() / "roaming/a.csv").string(), "x").error(),
              "Could not open the chosen folder: No such file or directory");
    EXPECT_EQ(write_export_file(folders, (folder.path() / "a.pdf").string(), "x").error(),
              "Exports must be saved as a .json, .csv, .txt, .md, .srt or .vtt file.");
}

}  // namespace
}  // namespace mt::commands
