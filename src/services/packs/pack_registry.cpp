/*
 * Lists the imported packs, removes one together with what it brought, and writes a pack's summary
 * as JSON. remove_pack looks the pack up and deletes its rows inside one transaction, and
 * announces the change after the commit. The helpers that take a Database report a DatabaseError
 * and open no transaction of their own; list_packs and remove_pack turn such errors into sentences
 * for the user. A vocabulary set goes with its pack only if no term from elsewhere uses it.
 */
#include "services/packs/pack_registry.h"

#include "services/database/database.h"
#include "services/database/pack_queries.h"
#include "services/dictionary/recognition_context.h"
#include "base/json_writer.h"
#include "base/json_text.h"

#include <unordered_set>

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

// A negative count becomes 0, since the plain cast would wrap it to a huge number.
std::uint64_t count_of(std::int64_t changed) {
    return changed < 0 ? 0 : static_cast<std::uint64_t>(changed);
}

// The sentence must be a format string with a place for the error text.
std::unexpected<std::string> failure(std::string_view sentence, const DatabaseError& error) {
    return std::unexpected(fmt::format(fmt::runtime(sentence), error.text()));
}

}  // namespace

// An error means the query failed; an empty optional means it worked but no pack has this id.
std::expected<std::optional<PackSummary>, DatabaseError> find_imported_pack(Database& database,
                                                                            std::string_view id) {
    auto rows = database.query_records<PackSummary>(std::string(kPackColumns) + " WHERE id = ?1",
                                                    map_pack_row, id);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

// Returns set names, not a number: those of the pack's sets that no term with another pack_id
// uses, in the pack's order.
std::expected<std::vector<std::string>, DatabaseError> count_set_terms_outside_pack(
    Database& database, const PackSummary& pack) {
    std::vector<std::string> unused;
    if (pack.sets.empty()) return unused;
    // One pass over the dictionary for all of the pack's sets: vocab_set has no index, and a
    // count per set would read the whole table once for each of up to 50 sets.
    auto used = database.query_text_values(
        "SELECT DISTINCT vocab_set FROM dictionary\n"
        "WHERE pack_id != ?1 AND vocab_set IN (SELECT value FROM json_each(?2))",
        pack.id, base::string_list_json(pack.sets));
    if (!used) return std::unexpected(used.error());
    const std::unordered_set<std::string> in_use(used->begin(), used->end());
    for (const auto& name : pack.sets) {
        if (!in_use.contains(name)) unused.push_back(name);
    }
    return unused;
}

// Must run inside the caller's transaction: a failure halfway returns at once and does not undo
// the deletes before it.
std::expected<PackDeleteCounts, DatabaseError> delete_pack_rows(Database& database,
                                                                const PackSummary& pack) {
    auto unused_sets = count_set_terms_outside_pack(database, pack);
    if (!unused_sets) return std::unexpected(unused_sets.error());
    PackDeleteCounts counts;
    auto terms = database.execute("DELETE FROM dictionary WHERE pack_id = ?1", pack.id);
    if (!terms) return std::unexpected(terms.error());
    counts.terms = count_of(*terms);
    auto shortcuts = database.execute("DELETE FROM expander_snippets WHERE pack_id = ?1", pack.id);
    if (!shortcuts) return std::unexpected(shortcuts.error());
    counts.shortcuts = count_of(*shortcuts);
    // Sets that other terms still use stay in place. Adding up the changed rows means a set that
    // is already gone counts as 0.
    for (const auto& name : *unused_sets) {
        auto sets = database.execute("DELETE FROM vocab_sets WHERE name = ?1", name);
        if (!sets) return std::unexpected(sets.error());
        counts.sets += count_of(*sets);
    }
    if (auto row = database.execute("DELETE FROM vocab_packs WHERE id = ?1", pack.id); !row) {
        return std::unexpected(row.error());
    }
    // Part of the same transaction, so the new version is committed together with the deletes or
    // not at all.
    if (auto bumped = dictionary::bump_dictionary_version(database); !bumped) {
        return std::unexpected(bumped.error());
    }
    return counts;
}

std::expected<std::vector<PackSummary>, std::string> list_packs(const WithDatabase& with_database) {
    auto packs = query_database(with_database, load_pack_rows);
    // Two layers of failure: the outer one means there was no database to ask, the inner one that
    // the query itself failed.
    if (!packs) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*packs) return failure(kPackListFailed, packs->error());
    return std::move(**packs);
}

// The lookup and the deletes share one transaction, so the rows deleted belong to the pack that
// was found. An unknown id ends with kPackNotImported before anything is deleted.
std::expected<PackDeleteCounts, std::string> remove_pack(const PackLinks& links,
                                                         std::string_view id) {
    auto removed = query_database(
        links.dictionary.with_database,
        [&](Database& database) -> std::expected<PackDeleteCounts, std::string> {
            auto transaction = Transaction::begin(database);
            if (!transaction) return failure(kPackRemoveFailed, transaction.error());
            auto pack = find_imported_pack(database, id);
            if (!pack) return failure(kPackRemoveFailed, pack.error());
            if (!*pack) return std::unexpected(std::string(kPackNotImported));
            auto counts = delete_pack_rows(database, **pack);
            if (!counts) return failure(kPackRemoveFailed, counts.error());
            // The counts are returned only after a successful commit; each earlier return leaves
            // the transaction uncommitted.
            if (auto committed = transaction->commit(); !committed) {
                return failure(kPackRemoveFailed, committed.error());
            }
            return *counts;
        });
    if (!removed) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*removed) return std::unexpected(removed->error());
    // Reached only once the removal is committed, so listeners that read the database again find
    // the pack gone.
    notify_packs_changed(links);
    return **removed;
}

void write_pack_summary(std::string& out, const PackSummary& pack) {
    base::JsonObjectWriter object(out);
    object.text("id", pack.id);
    object.text("name", pack.name);
    object.text("edition", pack.edition);
    object.text_list("sets", pack.sets);
    object.text("created_at", pack.created_at);
    object.text("imported_at", pack.imported_at);
    object.integer("term_count", static_cast<std::int64_t>(pack.term_count));
    object.integer("shortcut_count", static_cast<std::int64_t>(pack.shortcut_count));
}

}  // namespace mt::services::packs
