/*
 * Writes audit entries and the audit totals as JSON into the caller's string, with the keys in the
 * order of the writer calls.
 */
#include "services/history/audit_json.h"

#include "base/json_writer.h"

namespace mt::services {
namespace {

// Passed to append_json_array as the writer for one element. A field added to AuditEntry does not
// appear in the reply until it also gets a call here, at its place in the record order.
void write_audit_entry_json(std::string& out, const AuditEntry& entry) {
    base::JsonObjectWriter(out)
        .text("id", entry.id)
        .text("event_type", entry.event_type)
        .text("engine", entry.engine)
        .text("edition", entry.edition)
        .text("audio_source", entry.audio_source)
        .optional_number("audio_duration_secs", entry.audio_duration_secs)
        .optional_integer("word_count", entry.word_count)
        .text("model_path", entry.model_path)
        .text("network_status", entry.network_status)
        .text("app_version", entry.app_version)
        .text("os_version", entry.os_version)
        .text("checksum", entry.checksum)
        .text("created_at", entry.created_at);
}

}  // namespace

void serialize_audit_entries(std::string& out, const std::vector<AuditEntry>& entries) {
    base::append_json_array(out, entries, write_audit_entry_json);
}

void write_audit_stats_json(std::string& out, const AuditStats& stats) {
    // The two times are optional because an empty log has neither, while the counts and sums are
    // plain numbers that start at zero.
    base::JsonObjectWriter(out)
        .integer("total_events", stats.total_events)
        .integer("total_transcriptions", stats.total_transcriptions)
        .number("total_audio_seconds", stats.total_audio_seconds)
        .integer("total_words", stats.total_words)
        .optional_text("first_event", stats.first_event)
        .optional_text("last_event", stats.last_event)
        .boolean("chain_valid", stats.chain_valid);
}

}  // namespace mt::services
