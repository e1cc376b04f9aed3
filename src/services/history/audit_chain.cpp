/*
 * Appends entries to the audit log and recomputes the chain over the stored rows. Both public
 * append forms resolve the edition first and end in append_resolved, which reads the previous
 * checksum, fills the entry, hashes it and inserts it. Verification walks the same table from the
 * oldest row and hashes with the same audit_chain_checksum, so writer and checker share one text
 * form. Appending reports a failure only in the log, while verification hands database errors to
 * its caller.
 */
#include "services/history/audit_chain.h"

#include "base/logging.h"
#include "services/app_config/app_config.h"
#include "services/database/database.h"
#include "services/database/time_text.h"
#include "services/history/audit_checksum.h"
#include "services/history/audit_edition.h"
#include "services/history/audit_queries.h"
#include "services/history/os_version.h"
#include "services/history/uuid_v4.h"

namespace mt::services {
namespace {

// These texts are stored in the entry and hashed with it. Verification hashes the stored columns
// and not these constants, so changing a text here leaves older rows valid.
constexpr std::string_view kEngineText = "local-speech-engine";
constexpr std::string_view kModelPathText = "local-only";
constexpr std::string_view kNetworkStatusText = "audio_and_text_local";

// The newest stored checksum, or "genesis" when there is none or it cannot be read.
std::string previous_checksum(Database& database) {
    // This order is the exact reverse of the one in verify_audit_chain_rows, so the row found here
    // is the last one that the check visits. Changing one order without the other would chain new
    // entries to the wrong row.
    auto statement =
        database.prepare("SELECT checksum FROM audit_log ORDER BY seq DESC, rowid DESC LIMIT 1");
    if (!statement) return std::string(kAuditChainGenesis);
    auto row = statement->step();
    if (!row || !*row) return std::string(kAuditChainGenesis);
    auto checksum = statement->text(0);
    return checksum ? std::move(*checksum) : std::string(kAuditChainGenesis);
}

// The position comes from COALESCE(MAX(seq), 0) + 1: an empty table gives 1, and a highest seq of
// 7 gives 8. Without the COALESCE the first entry would get NULL, because MAX over no rows is
// NULL.
std::expected<std::int64_t, DatabaseError> insert_entry(Database& database,
                                                        const AuditEntry& entry) {
    // seq is computed by the insert itself, under the same database lock as the previous
    // checksum, so two appends can never share a position.
    auto statement = database.query(
        "INSERT INTO audit_log (id, event_type, engine, edition, audio_source, "
        "audio_duration_secs, word_count, model_path, network_status, app_version, os_version, "
        "checksum, created_at, seq)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
        "(SELECT COALESCE(MAX(seq), 0) + 1 FROM audit_log))",
        entry.id, entry.event_type, entry.engine, entry.edition, entry.audio_source, std::nullopt,
        std::nullopt, entry.model_path, entry.network_status, entry.app_version, entry.os_version,
        entry.checksum, entry.created_at);
    if (!statement) return std::unexpected(statement.error());
    // Parameters 6 and 7 were passed as std::nullopt above and are bound again only when there is
    // a value, so a missing duration or count is not stored as 0.
    if (entry.audio_duration_secs) {
        if (auto bound = statement->bind(6, *entry.audio_duration_secs); !bound) {
            return std::unexpected(bound.error());
        }
    }
    if (entry.word_count) {
        if (auto bound = statement->bind(7, *entry.word_count); !bound) {
            return std::unexpected(bound.error());
        }
    }
    return statement->run();
}

// The append itself, with the edition already resolved, under the caller's hold of the lock.
void append_resolved(Database* database, const AuditEvent& event, const std::string& edition) {
    if (database == nullptr) {
        log::warn(kAuditLogTarget, "Audit: database not available, skipping audit log");
        return;
    }
    // The id, the system version and the checksum stay empty here and are filled in below, the
    // checksum last because it covers the other two.
    AuditEntry entry{
        .id = {},
        .event_type = event.event_type,
        .engine = std::string(kEngineText),
        .edition = edition,
        .audio_source = event.audio_source,
        .audio_duration_secs = event.audio_duration_secs,
        .word_count = event.word_count,
        .model_path = std::string(kModelPathText),
        .network_status = std::string(kNetworkStatusText),
        .app_version = std::string(app_config::kVersion),
        .os_version = {},
        .checksum = {},
        .created_at = format_utc_time(database->now()),
    };
    const std::string previous = previous_checksum(*database);
    entry.id = new_uuid_v4();
    // An empty id means that no random bytes were available. The entry is dropped before anything
    // is written, so the chain stays as it was.
    if (entry.id.empty()) {
        log::warn(kAuditLogTarget, "Failed to write audit log entry: {}",
                  "the system random source gave no bytes");
        return;
    }
    entry.os_version = os_version_string();
    // No field may change between this line and the insert: the check hashes what was stored, and
    // a later change would read as a broken chain.
    entry.checksum = audit_chain_checksum(previous, entry);

    auto inserted = insert_entry(*database, entry);
    if (!inserted) {
        log::warn(kAuditLogTarget, "Failed to write audit log entry: {}", inserted.error().text());
    }
}

}  // namespace

void append_audit_entry(Database* database, const AuditEvent& event) {
    append_resolved(database, event, resolve_audit_edition(event.edition));
}

void append_audit_entry(const WithDatabase& with_database, const AuditEvent& event) {
    // On this path the edition is resolved before the database lock is taken. An explicit edition
    // therefore becomes the current one even when the cell turns out to be empty and no entry is
    // written.
    const std::string edition = resolve_audit_edition(event.edition);
    with_database([&](Database* database) { append_resolved(database, event, edition); });
}

std::expected<bool, DatabaseError> verify_audit_chain_rows(Database& database) {
    auto statement = database.prepare(std::string(kAuditEntryColumns) +
                                      "FROM audit_log ORDER BY seq ASC, rowid ASC");
    if (!statement) return std::unexpected(statement.error());
    // Rows are read to the end even after a mismatch: an unreadable row anywhere is a query
    // error, never a verdict on the chain. Only the rows up to the first mismatch are hashed.
    std::string previous(kAuditChainGenesis);
    std::optional<std::pair<std::string, std::string>> broken;  // entry id, expected checksum
    std::string broken_stored;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto entry = map_audit_entry_row(*statement);
        if (!entry) return std::unexpected(entry.error());
        if (broken) continue;
        // With rows A, B and C and a changed word count in B, A matches, B's recomputed hash
        // differs from its stored one, and C is read but not hashed.
        std::string expected = audit_chain_checksum(previous, *entry);
        if (expected != entry->checksum) {
            // The entry lives only for this pass of the loop, so its id and checksum are moved out
            // for the message after the loop.
            broken.emplace(std::move(entry->id), std::move(expected));
            broken_stored = std::move(entry->checksum);
            continue;
        }
        previous = std::move(entry->checksum);
    }
    if (broken) {
        log::warn(kDatabaseLogTarget, "Audit chain broken at entry {}: expected {}, got {}",
                  broken->first, broken->second, broken_stored);
        return false;
    }
    return true;
}

}  // namespace mt::services
