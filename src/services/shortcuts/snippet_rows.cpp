/*
 * Holds the SQL that adds, changes, removes and looks up rows of expander_snippets. Both kinds of
 * insert share one column list and are bound and run by run_snippet_insert, so they cannot drift
 * apart. Update and delete learn from the number of changed rows whether the id existed. Database
 * errors go back to the caller, which puts its own message around them.
 */
#include "services/shortcuts/snippet_rows.h"

#include <fmt/format.h>

#include "services/database/database.h"

namespace mt::services::shortcuts {
namespace {

// Begins with a space because the verb is put directly in front. The order of the placeholders
// must match the bind_all call in run_snippet_insert.
constexpr std::string_view kInsertColumns =
    " INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled, created_at, "
    "spoken_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

std::expected<Statement, DatabaseError> prepare_insert(Database& database, std::string_view verb) {
    return database.prepare(std::string(verb) + std::string(kInsertColumns));
}

}  // namespace

std::expected<void, DatabaseError> insert_expander_snippet(Database& database, const ExpanderSnippet& snippet) {
    auto statement = prepare_insert(database, "INSERT");
    if (!statement) return std::unexpected(statement.error());
    auto changed = run_snippet_insert(*statement, snippet);
    // The row count is not passed on: a plain INSERT either adds its row or fails.
    if (!changed) return std::unexpected(changed.error());
    return {};
}

std::expected<Statement, DatabaseError> prepare_snippet_insert_or_ignore(Database& database) {
    return prepare_insert(database, "INSERT OR IGNORE");
}

std::expected<std::int64_t, DatabaseError> run_snippet_insert(Statement& statement, const ExpanderSnippet& s) {
    // Makes the statement ready for the next row of a list, whether the run before it succeeded or
    // failed.
    statement.reset();
    if (auto bound = statement.bind_all(s.id, s.trigger, s.expansion, s.category, s.case_sensitive, s.enabled,
                                        s.created_at, s.spoken_name);
        !bound) {
        return std::unexpected(bound.error());
    }
    return statement.run();
}

std::expected<void, DatabaseError> update_expander_snippet_row(Database& database, const ExpanderSnippet& s) {
    // The arguments follow the placeholder numbers, not the order in the text, so the id comes
    // first although WHERE stands last.
    auto changed = database.execute(
        "UPDATE expander_snippets SET trigger = ?2, expansion = ?3, category = ?4, case_sensitive = ?5, "
        "enabled = ?6, spoken_name = ?7 WHERE id = ?1",
        s.id, s.trigger, s.expansion, s.category, static_cast<std::int64_t>(s.case_sensitive),
        static_cast<std::int64_t>(s.enabled), s.spoken_name);
    if (!changed) return std::unexpected(changed.error());
    // SQLite also counts a matched row whose values stay the same, so 0 means that no row has this
    // id, not that nothing was different.
    if (*changed == 0) return std::unexpected(DatabaseError::not_found(fmt::format("Expander snippet not found: {}", s.id)));
    return {};
}

std::expected<bool, DatabaseError> delete_expander_snippet_row(Database& database, std::string_view id) {
    auto changed = database.execute("DELETE FROM expander_snippets WHERE id = ?1", std::string(id));
    if (!changed) return std::unexpected(changed.error());
    // An unknown id is a normal answer here, while the update above treats it as an error.
    return *changed > 0;
}

std::expected<bool, DatabaseError> trigger_in_use(Database& database, std::string_view trigger) {
    auto statement = database.query("SELECT 1 FROM expander_snippets WHERE trigger = ?1", std::string(trigger));
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    // A failed step is reported as an error, so that false means the trigger is free and not that
    // the lookup went wrong.
    if (!row) return std::unexpected(row.error());
    return *row;
}

}  // namespace mt::services::shortcuts
