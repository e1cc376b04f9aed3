#pragma once
// The read side of the audit log: the newest entries, their display form, the first and last
// times and the totals of the audit view. Every function runs on the connection its caller
// holds under the database lock, and none writes.

#include "services/database/database_error.h"
#include "services/history/audit_entry.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;
class Statement;

inline constexpr std::int64_t kDefaultAuditListLimit = 200;
inline constexpr std::int64_t kAuditExportLimit = 100000;

// The thirteen record columns in record order, for "... FROM audit_log ...".
inline constexpr std::string_view kAuditEntryColumns =
    "SELECT id, event_type, engine, edition, audio_source, audio_duration_secs, word_count, "
    "model_path, network_status, app_version, os_version, checksum, created_at\n";

// The duration as an optional float (an INTEGER taken as its value), the word count as an
// optional integer, every other column as text; a NULL text column fails the row.
std::expected<AuditEntry, DatabaseError> map_audit_entry_row(const Statement& row);

// Newest first (seq, then rowid, descending); a negative limit means every entry.
std::expected<std::vector<AuditEntry>, DatabaseError> list_audit_entries(
    Database& database, std::optional<std::int64_t> limit);

// The display form: the fixed engine and model texts, whatever was stored. The chain check
// always works on the stored values.
std::vector<AuditEntry> mask_audit_entries(std::vector<AuditEntry> entries);

// The smallest and the largest created_at (as text); none for an empty log.
std::expected<std::optional<std::string>, DatabaseError> first_audit_time(Database& database);
std::expected<std::optional<std::string>, DatabaseError> last_audit_time(Database& database);

struct AuditStats {
    std::int64_t total_events = 0;
    std::int64_t total_transcriptions = 0;
    double total_audio_seconds = 0.0;
    std::int64_t total_words = 0;
    std::optional<std::string> first_event;
    std::optional<std::string> last_event;
    bool chain_valid = true;
    friend bool operator==(const AuditStats&, const AuditStats&) = default;
};

// The totals and the chain verdict, all from one state of the log.
std::expected<AuditStats, DatabaseError> query_audit_stats(Database& database);

}  // namespace mt::services
