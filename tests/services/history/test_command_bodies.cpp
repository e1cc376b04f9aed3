#include "commands/audit_bodies.h"
#include "commands/correction_counting_bodies.h"
#include "commands/history_bodies.h"
#include "commands/statistics_bodies.h"
#include "history_test_database.h"
#include "platform/sim/known_folders.h"
#include "services/database/database.h"
#include "services/history/audit_chain.h"
#include "services/history/transcription_history.h"

#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    std::mutex lock;
    // The slot as a command reaches it, counting the holds of its lock.
    int holds = 0;
    WithDatabase open_slot = [this](const DatabaseWork& work) {
        std::lock_guard guard(lock);
        ++holds;
        work(database.get());
    };
};

const WithDatabase empty_slot = [](const DatabaseWork& work) { work(nullptr); };

TEST_F(CommandBodies, EveryDatabaseCommandAnswersWhenTheSlotIsEmpty) {
    const BodyReply replies[] = {
        get_transcription_history(empty_slot, {}),
        search_transcriptions(empty_slot, "x", {}),
        toggle_favorite(empty_slot, "a"),
        delete_transcription(empty_slot, "a"),
        update_transcription_text(empty_slot, "a", "b"),
        delete_multiple_transcriptions(empty_slot, {}),
        save_transcription(empty_slot,
                           nlohmann::json::parse(R"(["a","t","s",1,1,"c","u",false,[]])")),
        get_today_stats(empty_slot),
        get_dashboard_stats(empty_slot, 7),
        get_previous_period_stats(empty_slot, 7),
        get_hourly_activity(empty_slot, {}),
        get_daily_activity(empty_slot, {}),
        get_top_apps(empty_slot, {}, {}),
        get_history_stats(empty_slot),
        get_audit_log(empty_slot, {}),
        export_audit_log(empty_slot),
        get_audit_stats(empty_slot),
        verify_audit_chain(empty_slot),
        record_correction(empty_slot, "a", "b"),
    };
    for (const auto& reply : replies) {
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "Database not initialized");
    }
}

TEST_F(CommandBodies, HistoryRepliesAndFailureTexts) {
    const auto saved = save_transcription(open_slot, nlohmann::json::parse(R"({
        "id":"a","text":"chest pain","source":"microphone","duration_ms":5,
        "audio_length_secs":2.5,"created_at":"2024-03-15T06:00:00+00:00",
        "updated_at":"2024-03-15T06:00:00Z","is_favorite":false,"tags":[]})"));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->is_null());

    const auto history = testing::passed_through_value(get_transcription_history(open_slot, std::nullopt).value());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].begin().key(), "id");
    EXPECT_EQ(history[0]["target_app"], "");
    EXPECT_EQ(history[0]["audio_length_secs"], 2.5);

    EXPECT_EQ(toggle_favorite(open_slot, "a"), nlohmann::ordered_json(true));
    EXPECT_EQ(toggle_favorite(open_slot, "missing").error(),
              "Failed to toggle favorite: Query error: Query returned no rows");
    EXPECT_THAT(search_transcriptions(open_slot, "\"open", {}).error(),
                StartsWith("Search failed: Query error: "));
    EXPECT_EQ(update_transcription_text(open_slot, "missing", "x"), nlohmann::ordered_json(false));
    EXPECT_THAT(
        delete_multiple_transcriptions(open_slot, std::vector<std::string>(32767, "a")).error(),
        StartsWith("Failed to delete: Query error: "));
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions"), 1);
    EXPECT_EQ(delete_multiple_transcriptions(open_slot, {"a", "b"}), nlohmann::ordered_json(1));
    EXPECT_EQ(holds, 8);  // one hold per command
}

TEST_F(CommandBodies, BadRecordIsAnArgumentErrorBeforeAnythingIsWritten) {
    const auto refused = save_transcription(
        open_slot, nlohmann::json::parse(
                       R"({"id":"a","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,
            "updated_at":"u","is_favorite":false,"tags":[]})"));
    EXPECT_EQ(refused.error(),
              "invalid args `record` for command `save_transcription`: missing field `created_at`");
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions"), 0);
}

TEST_F(CommandBodies, StatisticsReplyKeysInOrder) {
    const auto stats = get_dashboard_stats(open_slot, std::nullopt).value();
    std::vector<std::string> keys;
    for (const auto& item : stats.items()) keys.push_back(item.key());
    EXPECT_THAT(keys,
                ::testing::ElementsAre("total_words", "total_duration_ms", "total_recording_secs",
                                       "average_wpm", "time_saved_minutes", "active_days_streak",
                                       "best_streak", "active_days", "total_sessions"));
    EXPECT_EQ(get_top_apps(open_slot, 7, std::nullopt), nlohmann::ordered_json::array());

    database->execute("DROP TABLE history_figures").value();
    EXPECT_THAT(get_today_stats(open_slot).error(),
                StartsWith("Failed to get today stats: Query error: "));
    EXPECT_THAT(get_history_stats(open_slot).error(),
                StartsWith("Failed to get stats: Query error: "));
}

TEST_F(CommandBodies, AuditRepliesMaskAndLimit) {
    for (int i = 0; i < 5; ++i) {
        services::append_audit_entry(database.get(),
                                     {"transcription_complete", "", "microphone", 1.0, i});
    }
    database->execute("UPDATE audit_log SET model_path = '/home/user/models/ggml.bin'").value();
    const auto log = get_audit_log(open_slot, 2).value();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["word_count"], 4);
    EXPECT_EQ(log[0]["model_path"], "local-only");
    EXPECT_EQ(get_audit_log(open_slot, -1)->size(), 5u);
    EXPECT_EQ(export_audit_log(open_slot)->size(), 5u);
    EXPECT_EQ(verify_audit_chain(open_slot), nlohmann::ordered_json(false));
    const auto stats = get_audit_stats(open_slot).value();
    EXPECT_EQ(stats["chain_valid"], false);
    EXPECT_EQ(stats["total_words"], 10);

    database->execute("DROP TABLE audit_log").value();
    EXPECT_THAT(get_audit_log(open_slot, {}).error(), StartsWith("Query error: "));
    EXPECT_THAT(verify_audit_chain(open_slot).error(), StartsWith("Query error: "));
}

TEST_F(CommandBodies, RecordCorrectionAndItsFailure) {
    EXPECT_TRUE(record_correction(open_slot, "a", "b")->is_null());
    database->execute("DROP TABLE correction_candidates").value();
    EXPECT_THAT(record_correction(open_slot, "a", "b").error(),
                StartsWith("Failed to record correction: Query error: "));
}

TEST_F(CommandBodies, ExportWriterUsesTheKnownFolders) {
    std::filesystem::create_directories(folder.path() / "Documents");
    platform::sim::SimKnownFolders folders(folder.path());
    EXPECT_TRUE(
        write_export_file(folders, (folder.path() / "Documents/a.csv").string(), "x")->is_null());
    EXPECT_EQ(write_export_file(folders, (folder.path() / "roaming/a.csv").string(), "x").error(),
              "Could not open the chosen folder: No such file or directory");
    EXPECT_EQ(write_export_file(folders, (folder.path() / "a.pdf").string(), "x").error(),
              "Exports must be saved as a .json, .csv, .txt, .md, .srt or .vtt file.");
}

}  // namespace
}  // namespace mt::commands
