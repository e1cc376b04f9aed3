/*
 * Brings an older database file up to the current shape and content. The audit-number and
 * spoken-name steps look at the table's columns, change what is missing and hand an error back to
 * the caller; the other three log a failure and go on. Those three leave a key in mt_meta after
 * they succeed, so a failed run is tried again on the next call. The removal of old shortcuts
 * filters on spoken_name and pack_id and touches preload_seeded.snippet_id, so these columns must
 * exist before it runs.
 */
#include "services/database/migrations.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/learned_dictionary.h"
#include "services/database/medical_shortcuts.h"
#include "services/database/meta.h"

#include <string>
#include <vector>

namespace mt::services {

namespace {

constexpr std::string_view kLogTargetApp = "marrowtindle_lib";
constexpr std::string_view kLearnedTargetsKey = "migration.learned_targets_v1";
constexpr std::string_view kFtsRebuildKey = "migration.fts_rebuild_v1";
constexpr std::string_view kLegacyMedicalKey = "migration.non_healthcare_medical_shortcuts_v1";

std::expected<bool, DatabaseError> has_column(Database& database, std::string_view probe_sql) {
    auto statement = database.prepare(probe_sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->step();
}

bool one_time_migration_done(Database& database, std::string_view key) {
    // A failed read counts as not done: running a one-time migration twice is harmless.
    auto value = get_meta(database, key);
    // Both layers are tested: the read worked and the key is stored. The stored text itself is not
    // compared, so any value counts as done.
    return value && value->has_value();
}

// Needs a transaction opened by the caller: it deletes shortcut by shortcut and returns at the
// first error, when earlier deletes have already been made.
std::expected<std::int64_t, DatabaseError> remove_unchanged_medical_shortcuts(Database& database) {
    std::int64_t removed = 0;
    for (const auto& shortcut : built_in_medical_shortcuts()) {
        // A row goes only while it still equals the built-in one in every compared column; an
        // edited expansion, a disabled shortcut or one that belongs to a pack stays. An empty
        // spoken_name also matches, for rows that never received their name.
        auto deleted = database.execute(
            "DELETE FROM expander_snippets\n"
            "WHERE trigger = ?1 AND expansion = ?2 AND category = 'medical'\n"
            "AND case_sensitive = 1 AND enabled = 1\n"
            "AND (spoken_name = '' OR spoken_name = ?3)\n"
            "AND pack_id = ''",
            shortcut.trigger, shortcut.expansion, shortcut.spoken_name);
        if (!deleted) return std::unexpected(deleted.error());
        removed += *deleted;
        // The seed records of three other sets for this trigger go together with the deleted row,
        // but only those without a snippet_id. As kind, set_name and key form the primary key, at
        // most three records go, and they are not added to the count.
        if (shortcut.trigger == "/datenote" && *deleted > 0) {
            auto unseeded = database.execute(
                "DELETE FROM preload_seeded\n"
                "WHERE kind = 'shortcut' AND set_name IN ('legal', 'finance', 'insurance')\n"
                "AND key = '/datenote' AND snippet_id IS NULL");
            if (!unseeded) return std::unexpected(unseeded.error());
        }
    }
    return removed;
}

}  // namespace

// Numbering goes on from the highest stored number: with 7 as the highest and three entries
// unnumbered, they get 8, 9 and 10; with no numbers at all it starts at 1. The caller should hold
// one write transaction around the call, so that no other writer takes the same numbers in
// between.
std::expected<void, DatabaseError> backfill_audit_seq(Database& database) {
    auto highest = database.query_int64("SELECT COALESCE(MAX(seq), 0) FROM audit_log");
    if (!highest) return std::unexpected(highest.error());
    auto unnumbered = database.prepare(
        "SELECT rowid FROM audit_log WHERE seq IS NULL\n"
        "ORDER BY created_at ASC, rowid ASC");
    if (!unnumbered) return std::unexpected(unnumbered.error());
    // The rowids are collected before the first update, because the updates change the very
    // condition, seq IS NULL, that this query selects by.
    auto rowids =
        collect_rows<std::int64_t>(*unnumbered, [](const Statement& row) { return row.int64(0); });
    if (!rowids) return std::unexpected(rowids.error());

    auto number = database.prepare("UPDATE audit_log SET seq = ?1 WHERE rowid = ?2");
    if (!number) return std::unexpected(number.error());
    std::int64_t next = *highest + 1;
    for (const std::int64_t rowid : *rowids) {
        // One prepared update serves all rows; SQLite accepts new bindings on a statement that has
        // run only after a reset.
        number->reset();
        if (auto bound = number->bind_all(next, rowid); !bound) return bound;
        if (auto ran = number->run(); !ran) return std::unexpected(ran.error());
        ++next;
    }
    return {};
}

std::expected<void, DatabaseError> migrate_audit_seq(Database& database) {
    auto present =
        has_column(database, "SELECT 1 FROM pragma_table_info('audit_log') WHERE name = 'seq'");
    if (!present) return std::unexpected(present.error());
    if (!*present) {
        if (auto added = database.execute("ALTER TABLE audit_log ADD COLUMN seq INTEGER;");
            !added) {
            return std::unexpected(added.error());
        }
    }
    // Counted even when the column was already there: the ALTER above takes effect on its own, so
    // a run that stopped before the numbering was committed leaves null entries for the next one
    // to find.
    auto unnumbered = database.query_int64("SELECT COUNT(*) FROM audit_log WHERE seq IS NULL");
    if (!unnumbered) return std::unexpected(unnumbered.error());
    if (*unnumbered > 0) {
        // IMMEDIATE takes the write lock before the highest number is read. SQLite does not nest
        // BEGIN, so the caller must not have a transaction open.
        auto transaction = Transaction::begin(database, "BEGIN IMMEDIATE");
        if (!transaction) return std::unexpected(transaction.error());
        if (auto filled = backfill_audit_seq(database); !filled) return filled;
        if (auto committed = transaction->commit(); !committed) return committed;
        log::info(kDatabaseLogTarget, "Audit log: assigned sequence numbers to {} entries",
                  *unnumbered);
    }
    // Created here and not with the schema, whose audit_log has no seq column until the ALTER
    // above has run.
    if (auto indexed =
            database.execute("CREATE INDEX IF NOT EXISTS idx_audit_seq ON audit_log(seq);");
        !indexed) {
        return std::unexpected(indexed.error());
    }
    return {};
}

std::expected<void, DatabaseError> migrate_spoken_names(Database& database) {
    auto present = has_column(
        database,
        "SELECT 1 FROM pragma_table_info('expander_snippets') WHERE name = 'spoken_name'");
    if (!present) return std::unexpected(present.error());
    if (*present) return {};

    // The column and the names land together: were the column added alone, a crash before the
    // updates would leave the built-in shortcuts without spoken names for good, since the
    // probe above would skip the migration from then on.
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    // SQLite adds a NOT NULL column only with a default that is not null. The empty text also
    // marks the rows that the updates below may still name.
    if (auto added = database.execute(
            "ALTER TABLE expander_snippets ADD COLUMN spoken_name TEXT NOT NULL DEFAULT '';");
        !added) {
        return std::unexpected(added.error());
    }
    // Matching on trigger and expansion together keeps a built-in name off a shortcut whose text
    // was changed.
    for (const auto& shortcut : built_in_medical_shortcuts()) {
        // A failing update only leaves that one shortcut without its name.
        (void)database.execute(
            "UPDATE expander_snippets SET spoken_name = ?1\n"
            "WHERE trigger = ?2 AND expansion = ?3 AND spoken_name = ''",
            shortcut.spoken_name, shortcut.trigger, shortcut.expansion);
    }
    return transaction->commit();
}

void migrate_learned_targets(Database& database) {
    if (one_time_migration_done(database, kLearnedTargetsKey)) return;
    auto refreshed = refresh_learned_dictionary(database);
    if (!refreshed) {
        log::warn(kDatabaseLogTarget, "Learned targets migration failed: {}",
                  refreshed.error().text());
        return;
    }
    (void)set_meta(database, kLearnedTargetsKey, "1");
}

void migrate_fts_rebuild(Database& database) {
    if (one_time_migration_done(database, kFtsRebuildKey)) return;
    // FTS5 takes 'rebuild' as a command when it is inserted into the column named like the table:
    // the index is discarded and filled again from transcriptions, which also picks up rows stored
    // without the triggers.
    auto rebuilt =
        database.execute("INSERT INTO transcriptions_fts(transcriptions_fts) VALUES('rebuild');");
    if (!rebuilt) {
        log::warn(kDatabaseLogTarget, "Search index rebuild failed: {}", rebuilt.error().message);
        return;
    }
    (void)set_meta(database, kFtsRebuildKey, "1");
}

void remove_legacy_medical_shortcuts(Database& database) {
    auto run = [&]() -> std::expected<std::int64_t, DatabaseError> {
        // Unlike in one_time_migration_done, a failed read ends the run here. This step deletes
        // rows, and a second pass could take a shortcut that was added again after the first.
        auto done = get_meta(database, kLegacyMedicalKey);
        if (!done) return std::unexpected(done.error());
        if (done->has_value()) return 0;
        auto transaction = Transaction::begin(database);
        if (!transaction) return std::unexpected(transaction.error());
        auto removed = remove_unchanged_medical_shortcuts(database);
        if (!removed) return removed;
        // The marker is set even when nothing matched, so a shortcut created later with the
        // built-in values is not removed on the next start.
        auto marked = database.execute(
            "INSERT OR IGNORE INTO mt_meta (key, value) VALUES (?1, '1')", kLegacyMedicalKey);
        if (!marked) return std::unexpected(marked.error());
        if (auto committed = transaction->commit(); !committed) {
            return std::unexpected(committed.error());
        }
        return removed;
    };
    auto removed = run();
    if (!removed) {
        log::warn(kLogTargetApp, "Legacy medical shortcut cleanup skipped: {}",
                  removed.error().text());
    } else if (*removed > 0) {
        log::info(kLogTargetApp, "Removed {} unchanged legacy medical shortcuts", *removed);
    }
}

}  // namespace mt::services
