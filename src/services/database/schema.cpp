#include "services/database/schema.h"

#include "services/database/database.h"

namespace mt::services {

namespace {

enum class OnFailure { Fatal, Ignored };

struct SchemaStep {
    const char* sql;
    OnFailure on_failure;
};

constexpr const char* kHistoryAndDictionary = R"sql(
CREATE TABLE IF NOT EXISTS transcriptions (
    id TEXT PRIMARY KEY,
    text TEXT NOT NULL,
    source TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    audio_length_secs REAL NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    is_favorite INTEGER DEFAULT 0,
    tags TEXT DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS idx_created_at ON transcriptions(created_at);
CREATE INDEX IF NOT EXISTS idx_is_favorite ON transcriptions(is_favorite);
CREATE VIRTUAL TABLE IF NOT EXISTS transcriptions_fts USING fts5(
    text,
    content='transcriptions',
    content_rowid='rowid'
);
CREATE TRIGGER IF NOT EXISTS transcriptions_ai AFTER INSERT ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(rowid, text) VALUES (new.rowid, new.text);
END;
CREATE TRIGGER IF NOT EXISTS transcriptions_ad AFTER DELETE ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(transcriptions_fts, rowid, text)
    VALUES('delete', old.rowid, old.text);
END;
CREATE TRIGGER IF NOT EXISTS transcriptions_au AFTER UPDATE ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(transcriptions_fts, rowid, text)
    VALUES('delete', old.rowid, old.text);
    INSERT INTO transcriptions_fts(rowid, text) VALUES (new.rowid, new.text);
END;
CREATE TABLE IF NOT EXISTS dictionary (
    id TEXT PRIMARY KEY,
    term TEXT NOT NULL,
    alternatives TEXT DEFAULT '[]',
    category TEXT DEFAULT 'general',
    use_in_prompt INTEGER DEFAULT 1,
    specialty TEXT DEFAULT 'general',
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_dict_category ON dictionary(category);
-- The whole list is read in term order: walked along this index rather than sorted each time.
CREATE INDEX IF NOT EXISTS idx_dict_term ON dictionary(term);
CREATE TABLE IF NOT EXISTS expander_snippets (
    id TEXT PRIMARY KEY,
    trigger TEXT NOT NULL UNIQUE,
    expansion TEXT NOT NULL,
    category TEXT DEFAULT 'general',
    case_sensitive INTEGER DEFAULT 1,
    enabled INTEGER DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_expander_trigger ON expander_snippets(trigger);
)sql";

constexpr const char* kCorrectionCandidates = R"sql(
CREATE TABLE IF NOT EXISTS correction_candidates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    original TEXT NOT NULL,
    corrected TEXT NOT NULL,
    occurrence_count INTEGER DEFAULT 1,
    auto_added INTEGER DEFAULT 0,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_correction_original
    ON correction_candidates(original COLLATE NOCASE);
)sql";

constexpr const char* kTombstonesSeedsAndMeta = R"sql(
CREATE TABLE IF NOT EXISTS dictionary_tombstones (
    id TEXT PRIMARY KEY,
    category TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS preload_seeded (
    kind TEXT NOT NULL,
    set_name TEXT NOT NULL,
    key TEXT NOT NULL,
    PRIMARY KEY (kind, set_name, key)
);
CREATE TABLE IF NOT EXISTS mt_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

constexpr const char* kVocabSets = R"sql(
CREATE TABLE IF NOT EXISTS vocab_sets (
    name TEXT PRIMARY KEY,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
)sql";

constexpr const char* kVoiceCommands = R"sql(
CREATE TABLE IF NOT EXISTS voice_commands (
    id TEXT PRIMARY KEY,
    phrase TEXT NOT NULL,
    steps TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
)sql";

constexpr const char* kVocabPacks = R"sql(
CREATE TABLE IF NOT EXISTS vocab_packs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    edition TEXT NOT NULL DEFAULT '',
    sets TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT '',
    imported_at TEXT NOT NULL
);
)sql";

constexpr const char* kDictionaryVersion = R"sql(
CREATE TABLE IF NOT EXISTS dictionary_version (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    version INTEGER NOT NULL
);
INSERT OR IGNORE INTO dictionary_version (id, version) VALUES (1, 0);
CREATE TRIGGER IF NOT EXISTS dictionary_version_insert AFTER INSERT ON dictionary BEGIN
    UPDATE dictionary_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS dictionary_version_update AFTER UPDATE ON dictionary BEGIN
    UPDATE dictionary_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS dictionary_version_delete AFTER DELETE ON dictionary BEGIN
    UPDATE dictionary_version SET version = version + 1 WHERE id = 1;
END;
)sql";

constexpr const char* kAuditLog = R"sql(
CREATE TABLE IF NOT EXISTS audit_log (
    id TEXT PRIMARY KEY,
    event_type TEXT NOT NULL,
    engine TEXT NOT NULL,
    edition TEXT NOT NULL,
    audio_source TEXT NOT NULL,
    audio_duration_secs REAL,
    word_count INTEGER,
    model_path TEXT NOT NULL,
    network_status TEXT NOT NULL DEFAULT 'no_outbound',
    app_version TEXT NOT NULL,
    os_version TEXT NOT NULL,
    checksum TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audit_created_at ON audit_log(created_at);
CREATE INDEX IF NOT EXISTS idx_audit_event_type ON audit_log(event_type);
)sql";

// The figures the statistics read, one row per history row (the same rowid), kept by triggers
// in the statement that writes the history row: its word count and its local day and hour. A
// whole-history read scans this small table in history order; a window reads its index, ordered
// by time and then by row like the history's own time index, so sums add up in the same order;
// the application totals read theirs by application, as the history's application index does,
// so equal totals keep their order. The daily and hourly activity of a long window read their
// day and hour indexes, grouped as stored, with each group's rows still in time and row order.
// The rows that are read from the file rather than taken from an edition list are found along
// the partial index, in term order; a change of a marked row's content clears its mark.
constexpr const char* kListedRowMarks = R"sql(
CREATE INDEX IF NOT EXISTS idx_dict_unlisted ON dictionary(term) WHERE as_listed = 0;
CREATE TRIGGER IF NOT EXISTS dictionary_as_listed_update
AFTER UPDATE OF id, term, alternatives, category, use_in_prompt, specialty, user_modified, vocab_set
ON dictionary WHEN old.as_listed != 0
BEGIN
    UPDATE dictionary SET as_listed = 0 WHERE rowid = new.rowid;
END;
)sql";

constexpr const char* kHistoryFigures = R"sql(
CREATE TABLE IF NOT EXISTS history_figures (
    row INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL,
    word_count INTEGER NOT NULL,
    local_day TEXT,
    local_hour INTEGER,
    audio_length_secs REAL NOT NULL,
    duration_ms INTEGER NOT NULL,
    target_app TEXT
);
CREATE INDEX IF NOT EXISTS idx_history_figures_time ON history_figures(
    created_at, row, word_count, local_day, local_hour, audio_length_secs, duration_ms);
CREATE INDEX IF NOT EXISTS idx_history_figures_day ON history_figures(local_day, word_count);
CREATE INDEX IF NOT EXISTS idx_history_figures_daily ON history_figures(
    local_day, created_at, row, word_count, audio_length_secs);
CREATE INDEX IF NOT EXISTS idx_history_figures_hourly ON history_figures(
    local_day, local_hour, created_at, row, word_count, audio_length_secs);
CREATE INDEX IF NOT EXISTS idx_history_figures_app ON history_figures(
    target_app, word_count, created_at);
CREATE TRIGGER IF NOT EXISTS transcriptions_figures_ai AFTER INSERT ON transcriptions BEGIN
    INSERT OR REPLACE INTO history_figures VALUES (new.rowid, new.created_at,
        mt_word_count(new.text), DATE(new.created_at, 'localtime'),
        CAST(strftime('%H', new.created_at, 'localtime') AS INTEGER), new.audio_length_secs,
        new.duration_ms, new.target_app);
END;
CREATE TRIGGER IF NOT EXISTS transcriptions_figures_au
AFTER UPDATE OF text, created_at, audio_length_secs, duration_ms, target_app ON transcriptions
BEGIN
    DELETE FROM history_figures WHERE row = old.rowid;
    INSERT OR REPLACE INTO history_figures VALUES (new.rowid, new.created_at,
        mt_word_count(new.text), DATE(new.created_at, 'localtime'),
        CAST(strftime('%H', new.created_at, 'localtime') AS INTEGER), new.audio_length_secs,
        new.duration_ms, new.target_app);
END;
CREATE TRIGGER IF NOT EXISTS transcriptions_figures_ad AFTER DELETE ON transcriptions BEGIN
    DELETE FROM history_figures WHERE row = old.rowid;
END;
)sql";

// An ALTER whose failure is ignored is how a column reaches an older file; on a current file it
// fails because the column exists.
constexpr SchemaStep kSchemaSteps[] = {
    {kHistoryAndDictionary, OnFailure::Fatal},
    {"ALTER TABLE transcriptions ADD COLUMN target_app TEXT DEFAULT '';", OnFailure::Ignored},
    {"CREATE INDEX IF NOT EXISTS idx_target_app ON transcriptions(target_app);", OnFailure::Fatal},
    {"ALTER TABLE dictionary ADD COLUMN specialty TEXT DEFAULT 'general';", OnFailure::Ignored},
    {"CREATE INDEX IF NOT EXISTS idx_dict_specialty ON dictionary(specialty);", OnFailure::Ignored},
    {kCorrectionCandidates, OnFailure::Fatal},
    {kTombstonesSeedsAndMeta, OnFailure::Fatal},
    {"ALTER TABLE dictionary ADD COLUMN user_modified INTEGER DEFAULT 0;", OnFailure::Ignored},
    {"ALTER TABLE dictionary ADD COLUMN vocab_set TEXT NOT NULL DEFAULT '';", OnFailure::Ignored},
    {kVocabSets, OnFailure::Fatal},
    {kVoiceCommands, OnFailure::Fatal},
    {"ALTER TABLE dictionary ADD COLUMN pack_id TEXT NOT NULL DEFAULT '';", OnFailure::Ignored},
    {"ALTER TABLE expander_snippets ADD COLUMN pack_id TEXT NOT NULL DEFAULT '';",
     OnFailure::Ignored},
    {kVocabPacks, OnFailure::Fatal},
    {"ALTER TABLE preload_seeded ADD COLUMN snippet_id TEXT;", OnFailure::Ignored},
    {"ALTER TABLE preload_seeded ADD COLUMN seeded_expansion TEXT;", OnFailure::Ignored},
    {"ALTER TABLE preload_seeded ADD COLUMN seeded_category TEXT;", OnFailure::Ignored},
    {"ALTER TABLE preload_seeded ADD COLUMN seeded_case INTEGER;", OnFailure::Ignored},
    {"ALTER TABLE preload_seeded ADD COLUMN seeded_enabled INTEGER;", OnFailure::Ignored},
    {"ALTER TABLE preload_seeded ADD COLUMN seeded_spoken_name TEXT;", OnFailure::Ignored},
    {kDictionaryVersion, OnFailure::Fatal},
    {kAuditLog, OnFailure::Fatal},
    {kHistoryFigures, OnFailure::Fatal},
    // Every row, the existing ones included, starts unmarked: it is read from the file until the
    // reconciliation of its edition finds it equal to its list's row.
    {"ALTER TABLE dictionary ADD COLUMN as_listed INTEGER NOT NULL DEFAULT 0;", OnFailure::Ignored},
    {kListedRowMarks, OnFailure::Fatal},
};

}  // namespace

std::expected<void, DatabaseError> create_schema(Database& database) {
    for (const auto& step : kSchemaSteps) {
        auto result = database.execute_batch(step.sql);
        if (!result && step.on_failure == OnFailure::Fatal) return result;
    }
    return {};
}

}  // namespace mt::services
