/*
 * Turns the computed learning state into dictionary rows. Targets are loaded and filtered first;
 * then, inside one transaction, each remaining target is matched to a row by the id derived from
 * its text, and learned rows whose id was not met are deleted. The set of kept ids links the two
 * halves, so the deletion must run after every target has been handled.
 */
#include "services/database/learned_dictionary.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"
#include "services/database/learning_state.h"
#include "services/database/time_text.h"
#include "services/database/learning_word_tests.h"

#include <unordered_set>

namespace mt::services {

namespace {

// Needs a target learned through its total count and at least one original that differs by more
// than capitals. Whether that original applies is not asked here, so a target may qualify and
// still end up with no alternatives.
bool qualifies(const LearningTarget& target) {
    if (!target.by_total || target.state != "learned") return false;
    for (const auto& original : target.originals) {
        if (!is_caps_only_fix_hook(original.original, target.target)) return true;
    }
    return false;
}

// Keeps the order of the originals, which matters because sync_target_row compares the lists item
// by item.
std::vector<std::string> alternatives_of(const LearningTarget& target) {
    std::vector<std::string> alternatives;
    for (const auto& original : target.originals) {
        if (original.applies && !is_caps_only_fix_hook(original.original, target.target)) {
            alternatives.push_back(original.original);
        }
    }
    return alternatives;
}

// Brings one kept target's row up to date, or inserts it. True when a row was inserted.
std::expected<bool, DatabaseError> sync_target_row(Database& database, const LearningTarget& target,
                                                   const std::string& id,
                                                   const std::string& created_at) {
    const std::vector<std::string> alternatives = alternatives_of(target);
    // A missing user_modified counts as 0, meaning the row was not edited.
    auto lookup = database.query(
        "SELECT alternatives, COALESCE(user_modified, 0) FROM dictionary WHERE id = ?1", id);
    if (!lookup) return std::unexpected(lookup.error());
    auto found = lookup->step();
    if (!found) return std::unexpected(found.error());
    if (*found) {
        RowReader read(*lookup);
        const std::string stored = read.text(0);
        const std::int64_t user_modified = read.int64(1);
        if (read.error()) return std::unexpected(*read.error());
        if (user_modified != 0) return false;
        const auto stored_list = base::parse_string_list(stored);
        // Stored text that does not parse is treated like an empty list: it is replaced only when
        // there are alternatives to write. An equal list skips the write, while the same items in
        // another order count as a change.
        if (stored_list ? *stored_list == alternatives : alternatives.empty()) return false;
        auto updated = database.execute("UPDATE dictionary SET alternatives = ?2 WHERE id = ?1", id,
                                        base::string_list_json(alternatives));
        if (!updated) return std::unexpected(updated.error());
        return false;
    }
    // No row has this id, but the term may already stand under another one. That row is left as it
    // is and no second row for the term is added.
    auto same_term =
        database.query("SELECT 1 FROM dictionary WHERE term = ?1 LIMIT 1", target.target);
    if (!same_term) return std::unexpected(same_term.error());
    auto exists = same_term->step();
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return false;
    auto inserted = database.execute(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
        "created_at)\n"
        "VALUES (?1, ?2, ?3, 'general', 1, 'general', ?4)",
        id, target.target, base::string_list_json(alternatives), created_at);
    if (!inserted) return std::unexpected(inserted.error());
    return true;
}

// Removes the learned rows whose id is not in kept. Rows with user_modified set are left out by
// the query, so they stay even when their target has gone.
std::expected<void, DatabaseError> delete_stale_rows(Database& database,
                                                     const std::unordered_set<std::string>& kept) {
    // All ids are read before anything is deleted.
    auto learned_ids = database.query_text_values(
        "SELECT id FROM dictionary WHERE id LIKE 'learned-%'\n"
        "AND COALESCE(user_modified, 0) = 0");
    if (!learned_ids) return std::unexpected(learned_ids.error());

    for (const auto& id : *learned_ids) {
        if (kept.contains(id)) continue;
        auto deleted = database.execute("DELETE FROM dictionary WHERE id = ?1", id);
        if (!deleted) return std::unexpected(deleted.error());
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::string>, DatabaseError> refresh_learned_dictionary(
    Database& database) {
    auto targets = load_learning_state(database);
    if (!targets) return std::unexpected(targets.error());
    // Targets dropped here never reach kept_ids, which is what makes delete_stale_rows remove the
    // rows they had before.
    std::erase_if(*targets, [](const LearningTarget& target) { return !qualifies(target); });

    // Inserts, updates and deletions belong together: each error return below leaves before the
    // commit.
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());

    // Taken once, so all rows inserted by this refresh carry the same creation time.
    const std::string created_at = format_utc_time(database.now());
    std::vector<std::string> inserted;
    std::unordered_set<std::string> kept_ids;
    for (const auto& target : *targets) {
        std::string id = learned_term_id(target.target);
        auto added = sync_target_row(database, target, id, created_at);
        if (!added) return std::unexpected(added.error());
        if (*added) inserted.push_back(target.target);
        // Kept whether or not a row was inserted. Without this, a row that was merely up to date
        // would be deleted as stale just below.
        kept_ids.insert(std::move(id));
    }
    if (auto deleted = delete_stale_rows(database, kept_ids); !deleted) {
        return std::unexpected(deleted.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }

    // Logged after the commit, so the message counts only rows that were really stored.
    if (!inserted.empty()) {
        log::info(kDatabaseLogTarget, "Learned {} term(s) from Apply and Learn into the dictionary",
                  inserted.size());
    }
    return inserted;
}

}  // namespace mt::services
