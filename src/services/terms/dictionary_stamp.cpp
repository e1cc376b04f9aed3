/*
 * Sums up the dictionary and learning tables in a few aggregate values, and loads or counts
 * dictionary rows. Both stamp readers share one helper that prepares a query and steps it to its
 * row; they then fill the stamp by column position and check once for a read error. Nothing is
 * kept between calls.
 */
#include "services/terms/dictionary_stamp.h"

#include <string>

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/statement.h"

namespace mt::services::terms {
namespace {

// The statement stepped to the single row that an aggregate query always returns.
std::expected<Statement, DatabaseError> single_row(Database& database, std::string_view sql) {
    auto statement = database.prepare(sql);
    if (!statement) return statement;
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DatabaseError::query("an aggregate query returned no row"));
    // The statement comes back still standing on its row, so callers read the columns without
    // stepping again.
    return statement;
}

}  // namespace

std::expected<DictionaryStamp, DatabaseError> read_dictionary_stamp(Database& database) {
    // An edit in place leaves the count and the highest rowid alone, so only the version can show
    // it. With rowids 1 to 3, deleting 2 and inserting 4 keeps the count at 3 but moves the
    // maximum to 4.
    auto statement = single_row(database,
                                "SELECT (SELECT COALESCE(MAX(version), 0) FROM dictionary_version),\n"
                                "    (SELECT COUNT(*) FROM dictionary),\n"
                                "    (SELECT COALESCE(MAX(rowid), 0) FROM dictionary)");
    if (!statement) return std::unexpected(statement.error());
    RowReader read(*statement);
    DictionaryStamp stamp{read.int64(0), read.int64(1), read.int64(2)};
    if (read.error()) return std::unexpected(*read.error());
    return stamp;
}

std::expected<LearningStamp, DatabaseError> read_learning_stamp(Database& database) {
    auto statement = single_row(
        database,
        "SELECT COUNT(*), COALESCE(MAX(id), 0), COALESCE(SUM(occurrence_count), 0),\n"
        "    COALESCE(SUM(LENGTH(original) + LENGTH(corrected)), 0), COALESCE(MAX(updated_at), ''),\n"
        "    (SELECT COUNT(*) FROM dictionary_tombstones WHERE category = 'learned')\n"
        "FROM correction_candidates");
    if (!statement) return std::unexpected(statement.error());
    RowReader read(*statement);
    // The positions follow the SELECT list, so a new column must be added in both places.
    LearningStamp stamp{read.int64(0), read.int64(1), read.int64(2), read.int64(3), read.text(4), read.int64(5)};
    if (read.error()) return std::unexpected(*read.error());
    return stamp;
}

std::expected<std::vector<DictionaryTerm>, DatabaseError> load_active_dictionary_terms(Database& database) {
    auto statement = database.prepare(std::string(kDictionaryTermColumns) + "FROM dictionary\nWHERE " +
                                      std::string(kActiveRowCondition) + "\nORDER BY term ASC");
    if (!statement) return std::unexpected(statement.error());
    return collect_dictionary_rows(database, *statement);
}

std::expected<std::int64_t, DatabaseError> count_terms_in_category(Database& database,
                                                                   std::string_view category) {
    auto count = database.query_int64("SELECT COUNT(*) FROM dictionary WHERE category = ?1", category);
    if (!count) return std::unexpected(count.error());
    // A category without rows gives 0, not an error.
    return *count < 0 ? 0 : *count;
}

}  // namespace mt::services::terms
