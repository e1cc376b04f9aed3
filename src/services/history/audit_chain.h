#pragma once
// The tamper-evident audit log: every entry carries a SHA-256 over the checksum of the entry
// before it (in chain order, the table's `seq`, then rowid) and its own fields, so a later change
// to any stored entry breaks the chain from that entry on.

#include "services/database/database_error.h"
#include "services/history/database_access.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

class Database;

inline constexpr std::string_view kAuditLogTarget = "marrowtindle_lib::commands::audit";

// What the callers of the audit log say about one event.
struct AuditEvent {
    std::string event_type;  // "engine_init", "transcription_complete", "file_import"
    std::string edition;     // resolved with resolve_audit_edition
    std::string audio_source;
    std::optional<double> audio_duration_secs;
    std::optional<std::int64_t> word_count;
};

// Appends one entry chained to the newest stored one, with the fixed engine, model and network
// texts, the program and system versions and the time of the append. Takes the database lock
// itself for the whole append, so no other append can read the same previous checksum or take
// the same position. Never fails towards the caller: a missing database or a failed insert is
// logged and skipped.
void append_audit_entry(const WithDatabase& with_database, const AuditEvent& event);

// The same for a caller that already holds the lock (null: the cell is empty).
void append_audit_entry(Database* database, const AuditEvent& event);

// Recomputes every entry's checksum in chain order from "genesis"; false at the first entry
// that does not match (logged with its id), true for an intact or empty log.
std::expected<bool, DatabaseError> verify_audit_chain_rows(Database& database);

}  // namespace mt::services
