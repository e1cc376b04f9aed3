/*
 * Saves, searches and edits the transcription rows on the caller's database connection. A single
 * save first brings the history figures up to date and then goes through the same prepared upsert
 * that bulk writers reuse. Search tries a query that reads only the page's rows and falls back to
 * a full join when the index and the history disagree. Database errors are passed back to the
 * caller as they come.
 */
#include "services/history/transcription_history.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/history_figures.h"
#include "base/json_text.h"
#include "services/database/time_text.h"

namespace mt::services {

std::expected<TranscriptionUpsert, DatabaseError> TranscriptionUpsert::prepare(Database& database) {
    // The conflict clause updates the existing row instead of replacing it. SQLite's INSERT OR
    // REPLACE would delete the row and insert a new one, which could change the rowid that the
    // searches below join on.
    auto statement = database.prepare(
        "INSERT INTO transcriptions\n"
        "(id, text, source, duration_ms, audio_length_secs, created_at, updated_at, is_favorite, "
        "tags, target_app)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "text = excluded.text,\n"
        "source = excluded.source,\n"
        "duration_ms = excluded.duration_ms,\n"
        "audio_length_secs = excluded.audio_length_secs,\n"
        "created_at = excluded.created_at,\n"
        "updated_at = excluded.updated_at,\n"
        "is_favorite = excluded.is_favorite,\n"
        "tags = excluded.tags,\n"
        "target_app = excluded.target_app");
    if (!statement) return std::unexpected(statement.error());
    return TranscriptionUpsert(std::move(*statement));
}

std::expected<void, DatabaseError> TranscriptionUpsert::run(const TranscriptionRecord& record) {
    // SQLite does not accept new parameter values on a statement that has been stepped and not
    // reset.
    statement_.reset();
    // Kept in a named variable so that the JSON text lives through both the binding and the run.
    const std::string tags = base::string_list_json(record.tags);
    // The order must match ?1 to ?10 in the statement that prepare builds; swapping two text
    // values would go unnoticed and store them in the wrong columns.
    auto bound = statement_.bind_all(record.id, record.text, record.source, record.duration_ms,
                                     record.audio_length_secs, record.created_at,
                                     record.updated_at, record.is_favorite ? 1 : 0, tags,
                                     record.target_app);
    if (!bound) return std::unexpected(bound.error());
    auto changed = statement_.run();
    // A finished statement holds nothing until the next record.
    statement_.reset();
    if (!changed) return std::unexpected(changed.error());
    return {};
}

std::expected<void, DatabaseError> upsert_transcription(Database& database,
                                                        const TranscriptionRecord& record) {
    // Must come before the write. If it fails, the record is not saved.
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    auto upsert = TranscriptionUpsert::prepare(database);
    if (!upsert) return std::unexpected(upsert.error());
    return upsert->run(record);
}

namespace {

// Only the rows of the page are ranked exactly and read from the history (mt_search_rank).
// The last column is 1 for a row the full-text index names but the history no longer has.
constexpr std::string_view kRankedSearch =
    "SELECT t.id, t.text, t.source, t.duration_ms, t.audio_length_secs,\n"
    "t.created_at, t.updated_at, t.is_favorite, t.tags, COALESCE(t.target_app, ''),\n"
    "t.rowid IS NULL\n"
    "FROM (SELECT rowid AS hit, mt_search_rank(transcriptions_fts, ?2) AS score\n"
    "FROM transcriptions_fts\n"
    "WHERE transcriptions_fts MATCH ?1\n"
    "ORDER BY score, rowid\n"
    "LIMIT ?2) AS best\n"
    "LEFT JOIN transcriptions t ON t.rowid = best.hit\n"
    "ORDER BY best.score, best.hit";
// Counted from 0, so it follows the ten record columns. A column added before it in kRankedSearch
// moves it.
constexpr int kMissingRowColumn = 10;

// Ranks every match and drops those the history does not have before it counts the page.
constexpr std::string_view kSearchOverEveryMatch =
    "SELECT t.id, t.text, t.source, t.duration_ms, t.audio_length_secs,\n"
    "t.created_at, t.updated_at, t.is_favorite, t.tags, COALESCE(t.target_app, '')\n"
    "FROM transcriptions t\n"
    "JOIN transcriptions_fts fts ON t.rowid = fts.rowid\n"
    "WHERE transcriptions_fts MATCH ?1\n"
    "ORDER BY rank\n"
    "LIMIT ?2";

}  // namespace

std::expected<std::vector<TranscriptionRecord>, DatabaseError> search_transcriptions(
    Database& database, std::string_view query, std::int32_t limit) {
    {
        // The limit serves both as the argument of the ranking function and as the LIMIT, so the
        // two cannot drift apart. SQLite treats a negative LIMIT as none.
        auto ranked = database.query(kRankedSearch, query, static_cast<std::int64_t>(limit));
        if (!ranked) return std::unexpected(ranked.error());
        std::vector<TranscriptionRecord> records;
        while (true) {
            auto row = ranked->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return records;
            // Tested before the record is mapped, because the left join fills the columns of a
            // missing row with NULL.
            auto missing = ranked->int64(kMissingRowColumn);
            if (!missing) return std::unexpected(missing.error());
            // Abandons the records gathered so far and leaves the block, which also ends the first
            // statement. With a limit of 3 and a second hit that is missing, this page would hold
            // only two records; the join below lets the fourth match fill the place.
            if (*missing != 0) break;
            auto record = map_transcription_row(*ranked);
            if (!record) return std::unexpected(record.error());
            records.push_back(std::move(*record));
        }
    }
    // A damaged index named a deleted row, which must not take a place on the page.
    return database.query_records<TranscriptionRecord>(kSearchOverEveryMatch, map_transcription_row,
                                                       query, static_cast<std::int64_t>(limit));
}

std::expected<bool, DatabaseError> toggle_favorite(Database& database, std::string_view id) {
    const std::string now = format_utc_time(database.now());
    auto updated = database.execute(
        "UPDATE transcriptions\n"
        "SET is_favorite = NOT is_favorite,\n"
        "updated_at = ?2\n"
        "WHERE id = ?1",
        id, now);
    if (!updated) return std::unexpected(updated.error());
    // The update itself does not tell the new state, so it is read back. An unknown id changes no
    // row above without an error, and it is this query that fails for it.
    auto state = database.query_int64("SELECT is_favorite FROM transcriptions WHERE id = ?1", id);
    if (!state) return std::unexpected(state.error());
    return *state != 0;
}

std::expected<bool, DatabaseError> delete_transcription(Database& database, std::string_view id) {
    auto deleted = database.execute("DELETE FROM transcriptions WHERE id = ?1", id);
    if (!deleted) return std::unexpected(deleted.error());
    // An unknown id is not an error; it simply gives false.
    return *deleted > 0;
}

std::expected<bool, DatabaseError> update_transcription_text(Database& database,
                                                             std::string_view id,
                                                             std::string_view text) {
    const std::string now = format_utc_time(database.now());
    auto changed = database.execute(
        "UPDATE transcriptions SET text = ?2, updated_at = ?3 WHERE id = ?1", id, text, now);
    if (!changed) return std::unexpected(changed.error());
    // SQLite counts a matched row as changed even when the new text equals the old one, so false
    // means that the id was not found.
    return *changed > 0;
}

std::expected<std::int64_t, DatabaseError> delete_multiple_transcriptions(
    Database& database, const std::vector<std::string>& ids) {
    if (ids.empty()) return 0;
    std::string sql = "DELETE FROM transcriptions WHERE id IN (";
    // Each id adds "?" and a comma or the closing bracket: three ids give "?,?,?)", six
    // characters, which the reserved space covers.
    sql.reserve(sql.size() + ids.size() * 2 + 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) sql += ',';
        // Only placeholders enter the SQL text. The ids are bound as values, so a quote inside one
        // stays plain data.
        sql += '?';
    }
    sql += ')';
    auto statement = database.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // SQLite numbers parameters from 1, hence i + 1. A failed binding, for example with more
        // ids than SQLite allows parameters, returns before anything is deleted.
        if (auto bound = statement->bind(static_cast<int>(i + 1), std::string_view(ids[i]));
            !bound) {
            return std::unexpected(bound.error());
        }
    }
    // An id listed twice still matches its row once, so the count can be lower than the length of
    // the list.
    return statement->run();
}

}  // namespace mt::services
