/*
 * Adds a set of built-in shortcuts and leaves a mark in preload_seeded for each trigger it
 * handles, which later calls read to skip that trigger. seed_snippets loads the marks of the set,
 * decides whether this is the upgrade case, and then goes through the unmarked rows. A row that
 * was inserted gets a full mark with the values stored; one that was not gets an empty mark.
 * Shortcuts and marks are written in the same transaction, so neither is committed without the
 * other.
 */
#include "services/shortcuts/shortcut_seeding.h"

#include <set>

#include <fmt/format.h>

#include "services/database/database.h"
#include "services/shortcuts/snippet_rows.h"
#include "services/shortcuts/snippet_rules.h"

namespace mt::services::shortcuts {
namespace {

std::unexpected<std::string> seed_failure(const std::string& text) {
    return std::unexpected(fmt::format("Failed to load shortcuts: {}", text));
}

// Marks a trigger as handled without a shortcut of its own: the id and the seeded values stay
// NULL, which tells this mark from a full one.
std::expected<void, DatabaseError> write_empty_mark(Database& database, std::string_view set_name,
                                                    std::string_view key) {
    auto written = database.execute(
        "INSERT OR IGNORE INTO preload_seeded (kind, set_name, key, snippet_id, seeded_expansion, "
        "seeded_category, seeded_case, seeded_enabled, seeded_spoken_name) "
        "VALUES ('shortcut', ?1, ?2, NULL, NULL, NULL, NULL, NULL, NULL)",
        std::string(set_name), std::string(key));
    if (!written) return std::unexpected(written.error());
    return {};
}

// Expects the snippet as it was inserted, with the id and the settled spoken name, so that the
// mark agrees with the row in the table.
std::expected<void, DatabaseError> write_full_mark(Database& database, std::string_view set_name,
                                                   const ExpanderSnippet& s) {
    auto written = database.execute(
        "INSERT OR IGNORE INTO preload_seeded (kind, set_name, key, snippet_id, seeded_expansion, "
        "seeded_category, seeded_case, seeded_enabled, seeded_spoken_name) "
        "VALUES ('shortcut', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        std::string(set_name), s.trigger, s.id, s.expansion, s.category,
        static_cast<std::int64_t>(s.case_sensitive), static_cast<std::int64_t>(s.enabled), s.spoken_name);
    if (!written) return std::unexpected(written.error());
    return {};
}

// The upgrade case: a set without marks whose shortcuts an earlier version added already. A
// failing check of one row counts as a miss.
bool seed_rows_already_present(Statement& statement, const std::vector<ExpanderSnippet>& rows) {
    for (const auto& row : rows) {
        // The one statement serves all rows, so it is reset before new values are bound.
        statement.reset();
        if (!statement.bind_all(row.trigger, row.category)) continue;
        auto found = statement.step();
        // The first test is for an error, the second for a row. One shortcut with the same trigger
        // and category is enough to decide for the whole set.
        if (found && *found) return true;
    }
    return false;
}

}  // namespace

// The trigger is kept exactly as it came, outer white space included; the checks look at a trimmed
// view but change nothing. The spoken name, in contrast, is stored cleaned.
std::optional<ExpanderSnippet> validate_seed_snippet(const BatchSnippetInput& input) {
    auto checked = validate_trigger(input.trigger);
    if (checked) checked = validate_spoken_name(input.spoken_name);
    if (!checked) {
        log_refused_shortcut(input.trigger, checked.error());
        return std::nullopt;
    }
    auto snippet = new_expander_snippet(input.trigger, input.expansion, input.category, input.case_sensitive);
    snippet.spoken_name = clean_spoken_name(input.spoken_name);
    return snippet;
}

std::expected<std::uint64_t, std::string> seed_snippets(Database& database, std::string_view set_name,
                                                        const std::vector<ExpanderSnippet>& rows) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return seed_failure(transaction.error().text());
    auto marked_keys = database.query_text_values(
        "SELECT key FROM preload_seeded WHERE kind = 'shortcut' AND set_name = ?1", std::string(set_name));
    if (!marked_keys) return seed_failure(marked_keys.error().text());
    // A snapshot from before the loop, not extended by the marks written below. A trigger repeated
    // in the rows is therefore not skipped at its second turn, but found taken.
    const std::set<std::string> marked(marked_keys->begin(), marked_keys->end());

    auto upgrade_check = database.prepare("SELECT 1 FROM expander_snippets WHERE trigger = ?1 AND category = ?2");
    if (!upgrade_check) return seed_failure(upgrade_check.error().text());
    // Possible only while the set has no mark at all. If one of ten rows is already there, all ten
    // get empty marks, nothing is added and the result is 0. Once marks exist, a row new to the
    // set is seeded in the normal way.
    const bool upgrade = marked.empty() && seed_rows_already_present(*upgrade_check, rows);

    auto names = load_spoken_name_map(database);
    if (!names) return seed_failure(names.error());
    auto insert = prepare_snippet_insert_or_ignore(database);
    if (!insert) return seed_failure(insert.error().text());

    std::uint64_t added = 0;
    for (const auto& row : rows) {
        if (marked.contains(row.trigger)) continue;
        if (upgrade) {
            if (auto mark = write_empty_mark(database, set_name, row.trigger); !mark) {
                return seed_failure(mark.error().text());
            }
            continue;
        }
        auto taken = trigger_in_use(database, row.trigger);
        if (!taken) return seed_failure(taken.error().text());
        ExpanderSnippet snippet = row;
        // With a taken trigger the insert below will add nothing, so no name is reserved for it
        // and a later row can still have that name.
        snippet.spoken_name = *taken ? std::string() : reserve_spoken_name(*names, row.trigger, row.spoken_name).spoken_name;
        auto inserted = run_snippet_insert(*insert, snippet);
        if (!inserted) return seed_failure(inserted.error().text());
        // The full mark takes the snippet, not the row, because the spoken name may have been
        // dropped just above.
        auto mark = *inserted > 0 ? write_full_mark(database, set_name, snippet)
                                  : write_empty_mark(database, set_name, row.trigger);
        if (!mark) return seed_failure(mark.error().text());
        // One row at most is inserted per turn, so this adds 1 or 0.
        added += static_cast<std::uint64_t>(*inserted);
    }
    if (auto committed = transaction->commit(); !committed) return seed_failure(committed.error().text());
    return added;
}

}  // namespace mt::services::shortcuts
