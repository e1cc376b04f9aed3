#include "history_test_database.h"
#include "platform/os_release.h"
#include "services/database/database.h"
#include "services/history/audit_chain.h"
#include "services/history/audit_checksum.h"
#include "services/history/audit_edition.h"
#include "services/history/audit_json.h"
#include "services/history/audit_queries.h"
#include "services/history/os_version.h"

#include <mutex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::services {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AuditLog : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        reset_current_edition_for_tests();
        database = testing::open_test_database(folder.path());
    }

    void append_take(std::string source = "microphone", std::optional<double> seconds = 4.5,
                     std::optional<std::int64_t> words = 12) {
        append_audit_entry(database.get(),
                           {"transcription_complete", "", std::move(source), seconds, words});
    }

    std::vector<AuditEntry> chain_order() {
        auto statement = database->prepare(std::string(kAuditEntryColumns) +
                                           "FROM audit_log ORDER BY seq ASC, rowid ASC");
        return collect_rows<AuditEntry>(*statement, map_audit_entry_row).value();
    }

    std::int64_t seq_of(const std::string& id) {
        return database->query_int64("SELECT seq FROM audit_log WHERE id = ?1", id).value();
    }

    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(AuditLog, FirstEntryChainsToGenesisWithNullNumbers) {
    append_audit_entry(database.get(), {"engine_init", "healthcare", "none", {}, {}});
    const auto entries = chain_order();
    ASSERT_EQ(entries.size(), 1u);
    const AuditEntry& entry = entries[0];
    EXPECT_EQ(seq_of(entry.id), 1);
    EXPECT_EQ(entry.engine, "local-speech-engine");
    EXPECT_EQ(entry.model_path, "local-only");
    EXPECT_EQ(entry.network_status, "audio_and_text_local");
    EXPECT_EQ(entry.edition, "healthcare");
    EXPECT_EQ(entry.created_at, "2024-03-15T07:00:00+00:00");
    EXPECT_EQ(entry.os_version, os_version_from_release(platform::read_os_release().value_or("")));
    EXPECT_EQ(entry.audio_duration_secs, std::nullopt);
    EXPECT_EQ(entry.word_count, std::nullopt);
    EXPECT_THAT(entry.id,
                ::testing::MatchesRegex(
                    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_EQ(entry.checksum, audit_chain_checksum("genesis", entry));
    EXPECT_THAT(audit_checksum_input("genesis", entry), HasSubstr("|\"none\"|None|0|"));
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM audit_log WHERE audio_duration_secs IS "
                                    "NULL AND word_count IS NULL"),
              1);
    EXPECT_EQ(verify_audit_chain_rows(*database), true);
}

TEST_F(AuditLog, EntriesChainToTheNewestOne) {
    append_take("microphone", 3.0, 5);
    append_take("file:a \"quoted\" name.wav", 12.5, 40);
    append_take("system_hotkey", 7.0, 9);
    const auto entries = chain_order();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].checksum, audit_chain_checksum(entries[0].checksum, entries[1]));
    EXPECT_EQ(entries[2].checksum, audit_chain_checksum(entries[1].checksum, entries[2]));
    EXPECT_EQ(entries[1].audio_source, "file:a \"quoted\" name.wav");  // stored unchanged
    EXPECT_EQ(seq_of(entries[2].id), 3);
    EXPECT_EQ(verify_audit_chain_rows(*database), true);
}

TEST_F(AuditLog, ChangingAnyStoredFieldBreaksTheChainAtThatEntry) {
    const char* columns[] = {"id",          "event_type",   "engine",
                             "edition",     "audio_source", "audio_duration_secs",
                             "word_count",  "model_path",   "network_status",
                             "app_version", "os_version",   "checksum",
                             "created_at"};
    for (const char* column : columns) {
        SCOPED_TRACE(column);
        database->execute("DELETE FROM audit_log").value();
        append_take();
        append_take();
        append_take();
        const std::string middle = chain_order()[1].id;
        const std::string value = std::string(column) == "audio_duration_secs" ? "4.75"
                                  : std::string(column) == "word_count"        ? "13"
                                                                               : "'changed'";
        database
            ->execute(fmt::format("UPDATE audit_log SET {} = {} WHERE id = ?1", column, value),
                      middle)
            .value();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(verify_audit_chain_rows(*database), false);
        // The break is reported at the changed entry (by its id, which may be the change).
        const std::string reported_id = std::string(column) == "id" ? "changed" : middle;
        EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                    HasSubstr("Audit chain broken at entry " + reported_id + ":"));
        // The listing still shows the fixed engine and model texts.
        const auto listed = mask_audit_entries(list_audit_entries(*database, {}).value());
        EXPECT_EQ(listed[1].engine, "local-speech-engine");
        EXPECT_EQ(listed[1].model_path, "local-only");
    }
}

TEST_F(AuditLog, IntegerDurationFromAnOlderWriterReadsAsFloat) {
    append_take("microphone", 3.0, 5);
    const auto id = chain_order()[0].id;
    // Rewrite the value as an older writer did, as the integer 3.
    database->execute("UPDATE audit_log SET audio_duration_secs = 3 WHERE id = ?1", id).value();
    EXPECT_EQ(chain_order()[0].audio_duration_secs, 3.0);
    EXPECT_EQ(verify_audit_chain_rows(*database), true);
}

TEST_F(AuditLog, DeletingTheNewestEntryKeepsTheChainAndTheNextTakesItsPlace) {
    append_take();
    append_take();
    append_take();
    const auto before = chain_order();
    database->execute("DELETE FROM audit_log WHERE id = ?1", before[2].id).value();
    EXPECT_EQ(verify_audit_chain_rows(*database), true);
    append_take();
    const auto after = chain_order();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].checksum, audit_chain_checksum(before[1].checksum, after[2]));
    EXPECT_EQ(seq_of(after[2].id), 3);
    EXPECT_EQ(verify_audit_chain_rows(*database), true);
}

TEST_F(AuditLog, UnreadableRowIsAQueryErrorNotAVerdict) {
    append_take();
    append_take();
    // Break the first entry's checksum and make a later row unreadable: the read error wins.
    database->execute("UPDATE audit_log SET checksum = 'x' WHERE seq = 1").value();
    database->execute("UPDATE audit_log SET os_version = X'41' WHERE seq = 2").value();
    const auto verdict = verify_audit_chain_rows(*database);
    ASSERT_FALSE(verdict.has_value());
    EXPECT_EQ(verdict.error().kind, DatabaseErrorKind::Query);
}

TEST_F(AuditLog, AppendTakesTheCellLockAndSkipsAnEmptyCell) {
    const WithDatabase empty_cell = [](const DatabaseWork& work) { work(nullptr); };
    append_audit_entry(empty_cell, {"engine_init", "legal", "none", {}, {}});
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM audit_log"), 0);
    // The edition given still becomes the current one.
    EXPECT_EQ(current_edition(), "legal");

    std::mutex cell_lock;
    int holds = 0;
    const WithDatabase open_cell = [&](const DatabaseWork& work) {
        std::lock_guard guard(cell_lock);
        ++holds;
        work(database.get());
    };
    append_audit_entry(open_cell, {"file_import", "", "file:a.wav", 2.0, 3});
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(chain_order().at(0).edition, "legal");
}

TEST(AuditEdition, ExplicitEditionBecomesCurrent) {
    reset_current_edition_for_tests();
    EXPECT_EQ(resolve_audit_edition(""), "general");
    EXPECT_EQ(resolve_audit_edition("  Auto "), "general");
    EXPECT_EQ(resolve_audit_edition(" legal\t"), "legal");
    EXPECT_EQ(current_edition(), "legal");
    EXPECT_EQ(resolve_audit_edition("AUTO"), "legal");
    EXPECT_EQ(resolve_audit_edition("   "), "legal");
    EXPECT_EQ(resolve_audit_edition("finance"), "finance");
    EXPECT_EQ(resolve_audit_edition("auto"), "finance");
}

TEST(OsVersion, ReleaseInformationForms) {
    EXPECT_EQ(os_version_from_release("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os_version_from_release("NAME=Fedora\nVERSION='39 (Workstation)'\n"),
              "Fedora 39 (Workstation)");
    EXPECT_EQ(os_version_from_release("NAME=\"Say \\\"hi\\\"\"\n"), "Say \"hi\"");
    EXPECT_EQ(os_version_from_release("# nothing here\nID=debian\n"), "Linux unknown");
    EXPECT_EQ(os_version_from_release(""), "Linux unknown");
}

TEST_F(AuditLog, ListingIsNewestFirstWithLimitsAndDisplayForm) {
    for (int i = 0; i < 150; ++i) append_take("microphone", 1.0, i);
    database->execute("UPDATE audit_log SET engine = 'whisper', model_path = '/models/x.bin'")
        .value();
    const auto hundred = mask_audit_entries(list_audit_entries(*database, 100).value());
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(hundred.front().word_count, 149);
    EXPECT_EQ(hundred.back().word_count, 50);
    EXPECT_EQ(hundred.front().engine, "local-speech-engine");
    EXPECT_EQ(hundred.front().model_path, "local-only");
    EXPECT_EQ(list_audit_entries(*database, std::nullopt)->size(), 150u);
    EXPECT_EQ(list_audit_entries(*database, 0)->size(), 0u);
    EXPECT_EQ(list_audit_entries(*database, -1)->size(), 150u);
    // The chain check works on the stored values, which were changed above.
    EXPECT_EQ(verify_audit_chain_rows(*database), false);
    for (int i = 0; i < 60; ++i) append_take();
    EXPECT_EQ(list_audit_entries(*database, std::nullopt)->size(), 200u);
}

TEST_F(AuditLog, JsonFormHasThirteenKeysInOrderAndNulls) {
    append_audit_entry(database.get(), {"engine_init", "healthcare", "none", {}, {}});
    append_take("microphone", std::numeric_limits<double>::infinity(), 3);
    std::string out;
    serialize_audit_entries(out, mask_audit_entries(list_audit_entries(*database, {}).value()));
    const auto parsed = nlohmann::ordered_json::parse(out);
    ASSERT_EQ(parsed.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& item : parsed[1].items()) keys.push_back(item.key());
    EXPECT_THAT(keys,
                ElementsAre("id", "event_type", "engine", "edition", "audio_source",
                            "audio_duration_secs", "word_count", "model_path", "network_status",
                            "app_version", "os_version", "checksum", "created_at"));
    EXPECT_TRUE(parsed[1]["audio_duration_secs"].is_null());
    EXPECT_TRUE(parsed[1]["word_count"].is_null());
    EXPECT_TRUE(parsed[0]["audio_duration_secs"].is_null());  // infinite duration
    EXPECT_EQ(parsed[0]["word_count"], 3);
}

TEST_F(AuditLog, StatsOfEmptyAndFilledLog) {
    auto empty = query_audit_stats(*database).value();
    EXPECT_EQ(empty, AuditStats{});
    std::string out;
    write_audit_stats_json(out, empty);
    EXPECT_EQ(out,
              "{\"total_events\":0,\"total_transcriptions\":0,\"total_audio_seconds\":0.0,"
              "\"total_words\":0,\"first_event\":null,\"last_event\":null,\"chain_valid\":true}");

    append_audit_entry(database.get(), {"engine_init", "healthcare", "none", {}, {}});
    testing::pin_clock(testing::utc("2024-03-15T08:30:00"));
    append_take("microphone", 2.5, 10);
    append_audit_entry(database.get(), {"file_import", "", "file:x.wav", 7.5, 30});
    auto stats = query_audit_stats(*database).value();
    EXPECT_EQ(stats.total_events, 3);
    EXPECT_EQ(stats.total_transcriptions, 1);
    EXPECT_EQ(stats.total_audio_seconds, 10.0);
    EXPECT_EQ(stats.total_words, 40);
    EXPECT_EQ(stats.first_event, "2024-03-15T07:00:00+00:00");
    EXPECT_EQ(stats.last_event, "2024-03-15T08:30:00+00:00");
    EXPECT_TRUE(stats.chain_valid);

    database->execute("UPDATE audit_log SET edition = 'legal' WHERE event_type = 'file_import'")
        .value();
    stats = query_audit_stats(*database).value();
    EXPECT_FALSE(stats.chain_valid);
    EXPECT_EQ(stats.total_words, 40);
}

}  // namespace
}  // namespace mt::services
