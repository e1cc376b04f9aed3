#pragma once
// The in-place migrations of an older database: two structural ones that check the file on
// every start and must succeed, and one-time ones recorded in mt_meta that never stop the start.

#include "services/database/database_error.h"

#include <expected>

namespace mt::services {

class Database;

// Adds audit_log.seq when missing and numbers the unnumbered entries after the highest number,
// in created_at order (ties by rowid).
std::expected<void, DatabaseError> migrate_audit_seq(Database& database);
std::expected<void, DatabaseError> backfill_audit_seq(Database& database);

// Adds expander_snippets.spoken_name when missing and gives the unedited built-in medical
// shortcuts their spoken names, all in one transaction.
std::expected<void, DatabaseError> migrate_spoken_names(Database& database);

// One-time: the learned rows of the dictionary. Logs its failure.
void migrate_learned_targets(Database& database);
// One-time: rebuilds the full-text index of the history. Logs its failure.
void migrate_fts_rebuild(Database& database);
// One-time, every edition but healthcare: removes the unchanged built-in medical shortcuts.
// Logs its failure; the removal and its marker land together or not at all.
void remove_legacy_medical_shortcuts(Database& database);

}  // namespace mt::services
