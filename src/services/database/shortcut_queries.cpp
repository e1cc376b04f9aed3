/*
 * Builds the SELECT statements for snippets, tombstones and seeded shortcuts and hands them to
 * Database to run. Both snippet lists share one column list and one row mapper, and differ in the
 * clause appended to it. The other two lists are read as plain pairs of text columns.
 */
#include "services/database/shortcut_queries.h"

#include "services/database/database.h"

#include <string>
#include <string_view>

namespace mt::services {

namespace {

// map_snippet_row reads these columns by position, so a column moved or inserted here must be
// renumbered there. The final newline keeps the table name apart from the appended clause.
constexpr std::string_view kSnippetColumns =
    "SELECT id, trigger, expansion, category, case_sensitive, enabled, created_at, spoken_name\n"
    "FROM expander_snippets\n";

// The clause joins the SQL text unescaped; both callers pass literals.
std::expected<std::vector<ExpanderSnippet>, DatabaseError> run_snippet_query(
    Database& database, std::string_view filter_and_order) {
    return database.query_records<ExpanderSnippet>(
        std::string(kSnippetColumns) + std::string(filter_and_order), map_snippet_row);
}

}  // namespace

std::expected<ExpanderSnippet, DatabaseError> map_snippet_row(const Statement& row) {
    RowReader read(row);
    // Braced initializers run in order, so with several bad columns the error kept is the lowest
    // column's.
    ExpanderSnippet snippet{
        .id = read.text(0),
        .trigger = read.text(1),
        .expansion = read.text(2),
        .category = read.text(3),
        .case_sensitive = read.int32(4) != 0,
        .enabled = read.int32(5) != 0,
        .created_at = read.text(6),
        .spoken_name = read.optional_text(7).value_or(""),
    };
    // A failed read leaves a default value in its field, so the snippet counts only after this
    // check.
    if (read.error()) return std::unexpected(*read.error());
    return snippet;
}

std::expected<std::vector<ExpanderSnippet>, DatabaseError> list_enabled_expander_snippets(
    Database& database) {
    return run_snippet_query(database, "WHERE enabled = 1\nORDER BY trigger ASC");
}

std::expected<std::vector<ExpanderSnippet>, DatabaseError> list_expander_snippets(
    Database& database) {
    return run_snippet_query(database, "ORDER BY trigger ASC");
}

std::expected<std::vector<DeletedPreloadedTerm>, DatabaseError> list_tombstones(
    Database& database) {
    return database.query_text_pairs("SELECT id, category FROM dictionary_tombstones ORDER BY id");
}

std::expected<std::vector<SeededShortcut>, DatabaseError> list_seeded_shortcuts(
    Database& database) {
    return database.query_text_pairs(
        "SELECT set_name, key FROM preload_seeded WHERE kind = 'shortcut'\n"
        "ORDER BY set_name, key");
}

}  // namespace mt::services
