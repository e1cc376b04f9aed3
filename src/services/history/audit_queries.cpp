/*
 * Reads the audit log for display, export and totals, and maps its rows for the chain check as
 * well. map_audit_entry_row is the one place where columns become an AuditEntry, shared by the
 * list here and by verify_audit_chain_rows. query_audit_stats runs its queries one after another
 * and ends with that check, so the caller has to keep the database lock for the whole call.
 */
#include "services/history/audit_queries.h"

#include "services/database/database.h"
#include "services/history/audit_chain.h"
#include "services/history/row_queries.h"

namespace mt::services {
namespace {

// These match the texts that new entries are stored with, so masking changes only rows that hold
// something else.
constexpr std::string_view kDisplayedEngine = "local-speech-engine";
constexpr std::string_view kDisplayedModelPath = "local-only";

// MIN and MAX return one row even for an empty table, with NULL in it. Reading it as optional text
// turns that into "none" instead of an error.
std::expected<std::optional<std::string>, DatabaseError> read_optional_text(Database& database,
                                                                            std::string_view sql) {
    return query_single_row(database, sql,
                            [](const Statement& row) { return row.optional_text(0); });
}

}  // namespace

std::expected<AuditEntry, DatabaseError> map_audit_entry_row(const Statement& row) {
    // The indexes follow the column order of kAuditEntryColumns. A column added in the middle
    // there shifts every index after it here.
    return read_record(row, [](RowReader& read) {
        return AuditEntry{
            .id = read.text(0),
            .event_type = read.text(1),
            .engine = read.text(2),
            .edition = read.text(3),
            .audio_source = read.text(4),
            .audio_duration_secs = read.optional_real(5),
            .word_count = read.optional_int64(6),
            .model_path = read.text(7),
            .network_status = read.text(8),
            .app_version = read.text(9),
            .os_version = read.text(10),
            .checksum = read.text(11),
            .created_at = read.text(12),
        };
    });
}

std::expected<std::vector<AuditEntry>, DatabaseError> list_audit_entries(
    Database& database, std::optional<std::int64_t> limit) {
    return database.query_records<AuditEntry>(
        std::string(kAuditEntryColumns) + "FROM audit_log ORDER BY seq DESC, rowid DESC LIMIT ?1",
        map_audit_entry_row, limit.value_or(kDefaultAuditListLimit));
}

// Masked entries are for display only: where a stored text was replaced, the entry's checksum no
// longer fits its fields.
std::vector<AuditEntry> mask_audit_entries(std::vector<AuditEntry> entries) {
    for (auto& entry : entries) {
        entry.engine = kDisplayedEngine;
        entry.model_path = kDisplayedModelPath;
    }
    return entries;
}

// Compares the time texts and not the chain positions, so after the system clock was set back the
// result need not be the first entry in the chain.
std::expected<std::optional<std::string>, DatabaseError> first_audit_time(Database& database) {
    return read_optional_text(database, "SELECT MIN(created_at) FROM audit_log");
}

std::expected<std::optional<std::string>, DatabaseError> last_audit_time(Database& database) {
    return read_optional_text(database, "SELECT MAX(created_at) FROM audit_log");
}

// The first failing query ends the call with its error, so a caller never gets partly filled
// totals.
std::expected<AuditStats, DatabaseError> query_audit_stats(Database& database) {
    AuditStats stats;
    auto events = database.query_int64("SELECT COUNT(*) FROM audit_log");
    if (!events) return std::unexpected(events.error());
    stats.total_events = *events;

    auto transcriptions = database.query_int64(
        "SELECT COUNT(*) FROM audit_log WHERE event_type = 'transcription_complete'");
    if (!transcriptions) return std::unexpected(transcriptions.error());
    stats.total_transcriptions = *transcriptions;

    // SUM over no rows is NULL, so COALESCE supplies 0.0 when no entry has a duration.
    auto seconds = query_single_row(
        database,
        "SELECT COALESCE(SUM(audio_duration_secs), 0.0) FROM audit_log WHERE audio_duration_secs "
        "IS NOT NULL",
        [](const Statement& row) { return row.real(0); });
    if (!seconds) return std::unexpected(seconds.error());
    stats.total_audio_seconds = *seconds;

    auto words = database.query_int64(
        "SELECT COALESCE(SUM(word_count), 0) FROM audit_log WHERE word_count IS NOT NULL");
    if (!words) return std::unexpected(words.error());
    stats.total_words = *words;

    auto first = first_audit_time(database);
    if (!first) return std::unexpected(first.error());
    stats.first_event = std::move(*first);
    auto last = last_audit_time(database);
    if (!last) return std::unexpected(last.error());
    stats.last_event = std::move(*last);

    // A broken chain is a normal result, stored as false; only a database error fails the totals.
    // This step reads the whole log, so its cost grows with the number of entries.
    auto valid = verify_audit_chain_rows(database);
    if (!valid) return std::unexpected(valid.error());
    stats.chain_valid = *valid;
    return stats;
}

}  // namespace mt::services
