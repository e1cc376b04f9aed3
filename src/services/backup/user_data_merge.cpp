/*
 * Merges the user data of a backup into a database that may already hold data of its own, so rows
 * the backup does not mention are mostly left alone. The steps run in a fixed order: vocabulary
 * sets, dictionary, seeded shortcuts, shortcuts, corrections, the learned refresh and last the
 * packs, which need the rows written before them. The steps commit separately, so an error in one
 * does not undo those already finished. The row ids noted at the start let the pack step tell
 * restored rows from older ones.
 */
#include "services/backup/user_data_merge.h"

#include "base/json_text.h"
#include "services/database/learned_dictionary.h"
#include "services/database/time_text.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/term_merge.h"
#include "services/dictionary/vocab_sets.h"
#include "services/history/uuid_v4.h"
#include "services/packs/pack_import.h"
#include "services/packs/pack_registry.h"
#include "services/shortcuts/snippet_rules.h"
#include "services/shortcuts/spoken_names.h"
#include "base/text/unicode.h"

#include <unordered_set>

#include <fmt/format.h>

namespace mt::services::backup {

namespace {

using Step = std::expected<void, DatabaseError>;

// The stage names the part that failed, as in "Restore failed: dictionary: " followed by the
// database's own text.
std::string stage_error(std::string_view stage, const DatabaseError& error) {
    return fmt::format("Restore failed: {}: {}", stage, error.text());
}

std::string now_text(Database& database) { return format_utc_time(database.now()); }

std::expected<bool, DatabaseError> row_exists(Database& database, std::string_view sql,
                                              std::string_view value) {
    auto statement = database.query(sql, value);
    if (!statement) return std::unexpected(statement.error());
    return statement->step();
}

bool is_learned_id(std::string_view id) { return id.starts_with("learned-"); }

// An id is built-in when it maps to a tombstone category other than the learned one. An id without
// a category is the user's own, so it is neither built-in nor learned.
bool is_built_in_id(std::string_view id) {
    const auto category = dictionary::tombstone_category_for_id(id);
    return category && *category != dictionary::kLearnedTombstoneCategory;
}

std::expected<std::set<std::string>, DatabaseError> id_set(Database& database,
                                                           std::string_view sql) {
    auto ids = database.query_text_values(sql);
    if (!ids) return std::unexpected(ids.error());
    return std::set<std::string>(std::make_move_iterator(ids->begin()),
                                 std::make_move_iterator(ids->end()));
}

std::expected<std::uint64_t, DatabaseError> merge_sets(Database& database,
                                                       const std::vector<VocabSet>& sets) {
    std::uint64_t created = 0;
    for (const auto& set : sets) {
        auto name = dictionary::validate_set_name(set.name);
        // A set whose name does not pass the check is left out, and the restore goes on.
        if (!name) continue;
        auto existing = dictionary::find_vocab_set_name(database, *name);
        if (!existing) return std::unexpected(existing.error());
        // A set that is already here keeps its own active flag, whatever the backup says.
        if (*existing) continue;
        auto inserted = database.execute(
            "INSERT INTO vocab_sets (name, active, created_at) VALUES (?1, ?2, ?3)", *name,
            set.active ? 1 : 0, now_text(database));
        if (!inserted) return std::unexpected(inserted.error());
        ++created;
    }
    // The version moves once for the whole batch, and not at all when no set was added.
    if (created > 0) {
        if (auto bumped = dictionary::bump_dictionary_version(database); !bumped) {
            return std::unexpected(bumped.error());
        }
    }
    return created;
}

// Built-in terms and restored deletions, in one transaction.
std::expected<std::uint64_t, DatabaseError> merge_built_in_terms(
    Database& database, const std::vector<const DictionaryTerm*>& built_in,
    const std::vector<DeletedPreloadedTerm>& deleted) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    std::uint64_t changed = 0;
    for (const auto* term : built_in) {
        // The conflict is on the id, so a built-in term that is here takes the backup's text and
        // settings but keeps its creation time and vocabulary set. Both paths set user_modified to
        // 1.
        auto written = database.execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
            "created_at, user_modified)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)\n"
            "ON CONFLICT(id) DO UPDATE SET term = excluded.term, category = excluded.category,\n"
            "alternatives = excluded.alternatives, use_in_prompt = excluded.use_in_prompt,\n"
            "specialty = excluded.specialty, user_modified = 1",
            term->id, term->term, base::string_list_json(term->alternatives), term->category,
            term->use_in_prompt ? 1 : 0, term->specialty, term->created_at);
        if (!written) return std::unexpected(written.error());
        changed += static_cast<std::uint64_t>(*written);
        // A term that has just been restored must not also be recorded as deleted.
        auto untombed = database.execute("DELETE FROM dictionary_tombstones WHERE id = ?1", term->id);
        if (!untombed) return std::unexpected(untombed.error());
    }
    for (const auto& [id, category] : deleted) {
        // A deletion counts only when the category worked out from the id is the one the backup
        // recorded. A user's own term has no such category, so this list cannot delete it.
        // Deletions run after the terms above, so an id found in both lists ends up deleted.
        const auto expected = dictionary::tombstone_category_for_id(id);
        if (!expected || *expected != category) continue;
        auto marked = database.execute(
            "INSERT OR IGNORE INTO dictionary_tombstones (id, category, created_at) "
            "VALUES (?1, ?2, ?3)",
            id, category, now_text(database));
        if (!marked) return std::unexpected(marked.error());
        auto removed = database.execute("DELETE FROM dictionary WHERE id = ?1", id);
        if (!removed) return std::unexpected(removed.error());
        // Counts only rows really removed; a tombstone for a term that was not here adds nothing.
        changed += static_cast<std::uint64_t>(*removed);
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return changed;
}

// A learned term: written under its own id when neither the id nor the term is here, updated
// when the backup's copy was edited, skipped when deleted here. Answers false for a term that
// is to be merged like a user term.
std::expected<bool, DatabaseError> merge_learned_term(Database& database,
                                                      const DictionaryTerm& term,
                                                      std::uint64_t& changed) {
    auto id_here = row_exists(database, "SELECT 1 FROM dictionary WHERE id = ?1", term.id);
    if (!id_here) return std::unexpected(id_here.error());
    auto tombstoned = row_exists(database, "SELECT 1 FROM dictionary_tombstones WHERE id = ?1",
                                 term.id);
    if (!tombstoned) return std::unexpected(tombstoned.error());
    auto term_here = row_exists(database, "SELECT 1 FROM dictionary WHERE term = ?1 LIMIT 1",
                                term.term);
    if (!term_here) return std::unexpected(term_here.error());
    // Deleted here wins over everything else. True means that the term has been dealt with, so the
    // caller does not go on to merge it as a user term.
    if (*tombstoned) return true;
    const std::string alternatives = base::string_list_json(term.alternatives);
    if (!*id_here && !*term_here) {
        auto inserted = database.execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
            "created_at, user_modified, vocab_set)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            term.id, term.term, alternatives, term.category, term.use_in_prompt ? 1 : 0,
            term.specialty, term.created_at, term.user_modified ? 1 : 0, term.vocab_set);
        if (!inserted) return std::unexpected(inserted.error());
        changed += static_cast<std::uint64_t>(*inserted);
        return true;
    }
    // The id is unknown but the same term stands here under another id, so inserting it would make
    // a second entry. For example, "learned-x" with the term "Foo", when "Foo" is already here
    // under another id, goes back to the caller for a merge by term.
    if (!*id_here) return false;
    // A copy that was never edited has nothing to add to the row under the same id, so the local
    // row stays as it is.
    if (term.user_modified) {
        auto updated = database.execute(
            "UPDATE dictionary SET term = ?2, alternatives = ?3, category = ?4, "
            "use_in_prompt = ?5, specialty = ?6, user_modified = 1, vocab_set = ?7 WHERE id = ?1",
            term.id, term.term, alternatives, term.category, term.use_in_prompt ? 1 : 0,
            term.specialty, term.vocab_set);
        if (!updated) return std::unexpected(updated.error());
        changed += static_cast<std::uint64_t>(*updated);
    }
    return true;
}

std::expected<std::uint64_t, DatabaseError> merge_dictionary(Database& database,
                                                             const BackupUserData& user) {
    // Both lists point into user.dictionary, which stays unchanged for the whole call, so the
    // terms are not copied until they are collected below.
    std::vector<const DictionaryTerm*> built_in;
    std::vector<const DictionaryTerm*> others;
    for (const auto& term : user.dictionary) {
        (is_built_in_id(term.id) ? built_in : others).push_back(&term);
    }
    // Goes before the learned terms because it writes the backup's tombstones, learned ones
    // included. merge_learned_term then finds them and does not bring those terms back.
    auto changed = merge_built_in_terms(database, built_in, user.dictionary_deleted);
    if (!changed) return changed;
    std::vector<DictionaryTerm> collected;
    for (const auto* term : others) {
        if (is_learned_id(term->id)) {
            // The count is passed by reference, and the call adds its own rows to it.
            auto handled = merge_learned_term(database, *term, *changed);
            if (!handled) return std::unexpected(handled.error());
            if (*handled) continue;
        }
        collected.push_back(*term);
    }
    if (!collected.empty()) {
        auto merged = dictionary::merge_terms_into_dictionary(database, collected);
        if (!merged) return std::unexpected(merged.error());
        *changed += merged->added + merged->merged;
    }
    return changed;
}

// Built-in shortcuts the user deleted on the other computer go here too, while still as seeded;
// every one is marked seeded so that seeding never brings it back.
std::expected<std::uint64_t, DatabaseError> merge_seeded_shortcuts(Database& database,
                                                                   const BackupUserData& user) {
    // The caller must have checked that shortcuts_seeded is present, as it is dereferenced below.
    // The triggers are views into user.shortcuts and are valid as long as that is.
    std::unordered_set<std::string_view> triggers;
    for (const auto& snippet : user.shortcuts) triggers.insert(snippet.trigger);
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    std::uint64_t deleted = 0;
    for (const auto& [set_name, trigger] : *user.shortcuts_seeded) {
        if (trigger.empty()) continue;
        auto statement = database.query(
            "SELECT snippet_id FROM preload_seeded WHERE kind = 'shortcut' AND set_name = ?1 "
            "AND key = ?2",
            set_name, trigger);
        if (!statement) return std::unexpected(statement.error());
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        // Stays empty when there is no seeding record or when the record names no snippet, as with
        // those inserted at the end of this loop. Then there is nothing to compare with, and
        // nothing is deleted.
        std::optional<std::string> snippet_id;
        if (*row) {
            auto id = statement->optional_text(0);
            if (!id) return std::unexpected(id.error());
            snippet_id = std::move(*id);
        }
        // A trigger that was seeded on the other computer but is not among the backup's shortcuts
        // was deleted there.
        if (snippet_id && !triggers.contains(trigger)) {
            // The delete compares the row with the values recorded at seeding. A change made here
            // to the expansion, category, case setting, enabled flag or spoken name makes EXISTS
            // false, and the shortcut stays. COALESCE lets a NULL spoken name match an empty one.
            auto removed = database.execute(
                "DELETE FROM expander_snippets WHERE id = ?3 AND trigger = ?2 AND EXISTS (\n"
                "SELECT 1 FROM preload_seeded p WHERE p.kind = 'shortcut' AND p.set_name = ?1\n"
                "AND p.key = ?2 AND p.snippet_id = expander_snippets.id\n"
                "AND p.seeded_expansion = expander_snippets.expansion\n"
                "AND p.seeded_category = expander_snippets.category\n"
                "AND p.seeded_case = expander_snippets.case_sensitive\n"
                "AND p.seeded_enabled = expander_snippets.enabled\n"
                "AND p.seeded_spoken_name = COALESCE(expander_snippets.spoken_name, ''))",
                set_name, trigger, *snippet_id);
            if (!removed) return std::unexpected(removed.error());
            deleted += static_cast<std::uint64_t>(*removed);
        }
        // A record that is already here is kept with its seeded values; a new one holds only the
        // kind, set and key.
        auto marked = database.execute(
            "INSERT OR IGNORE INTO preload_seeded (kind, set_name, key) VALUES ('shortcut', ?1, ?2)",
            set_name, trigger);
        if (!marked) return std::unexpected(marked.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return deleted;
}

std::expected<std::uint64_t, std::string> merge_shortcuts(Database& database,
                                                          const std::vector<ExpanderSnippet>& shortcuts) {
    const auto failed = [](const DatabaseError& error) {
        return std::unexpected(stage_error("text shortcuts", error));
    };
    // The whole list is one transaction, so an error part of the way through does not leave some
    // shortcuts restored or spoken names cleared without their replacement.
    auto transaction = Transaction::begin(database);
    if (!transaction) return failed(transaction.error());
    // Maps the normal form of each spoken name to the trigger that holds it. The loop below must
    // keep it in step with the rows it writes, or later shortcuts would be checked against old
    // holders.
    auto names = shortcuts::load_spoken_name_map(database);
    if (!names) return std::unexpected("Restore failed: text shortcuts: " + names.error());
    // Which triggers the backup itself gives each spoken name's normal form.
    std::unordered_set<std::string> backup_claims;
    for (const auto& snippet : shortcuts) {
        const auto form = shortcuts::normalize_spoken_name(snippet.spoken_name);
        // The line break keeps the two parts apart, so that different pairs of name and trigger do
        // not run together into the same text.
        if (!form.empty()) backup_claims.insert(form + '\n' + snippet.trigger);
    }
    std::uint64_t changed = 0;
    for (const auto& snippet : shortcuts) {
        // A blank trigger or an empty expansion makes no usable shortcut, so the entry is passed
        // over.
        if (base::text::trim_white_space(snippet.trigger).empty() || snippet.expansion.empty())
            continue;
        // Lets go of the name this trigger holds now, so that the shortcut does not clash with its
        // own earlier row, whether the backup keeps the name or changes it.
        std::erase_if(*names, [&](const auto& entry) { return entry.second == snippet.trigger; });
        const auto form = shortcuts::normalize_spoken_name(snippet.spoken_name);
        if (!form.empty()) {
            const auto holder = names->find(form);
            // The backup's shortcut takes the name from a local holder to which the backup does
            // not give it. If the backup gives "sig" to ";a" while ";b" holds it here, ";b" loses
            // its spoken name. If the backup gives "sig" to ";b" as well, ";b" keeps it, and the
            // reservation below settles what ";a" gets.
            if (holder != names->end() && !backup_claims.contains(form + '\n' + holder->second)) {
                auto cleared = database.execute(
                    "UPDATE expander_snippets SET spoken_name = '' WHERE trigger = ?1",
                    holder->second);
                if (!cleared) return failed(cleared.error());
                names->erase(holder);
            }
        }
        const auto reserved =
            shortcuts::reserve_spoken_name(*names, snippet.trigger, snippet.spoken_name);
        // The new id is used only for a trigger that is not here yet. On a conflict the row keeps
        // its id and creation time, and merge_backup_packs depends on that: an updated shortcut
        // still has an old id and is not taken for a restored one. The spoken name written is the
        // reserved one, not the backup's text.
        auto written = database.execute(
            "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, "
            "enabled, created_at, spoken_name)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
            "ON CONFLICT(trigger) DO UPDATE SET expansion = excluded.expansion,\n"
            "category = excluded.category, case_sensitive = excluded.case_sensitive,\n"
            "enabled = excluded.enabled, spoken_name = excluded.spoken_name",
            new_uuid_v4(), snippet.trigger, snippet.expansion, snippet.category,
            snippet.case_sensitive ? 1 : 0, snippet.enabled ? 1 : 0, snippet.created_at,
            reserved.spoken_name);
        if (!written) return failed(written.error());
        changed += static_cast<std::uint64_t>(*written);
    }
    if (auto committed = transaction->commit(); !committed) return failed(committed.error());
    return changed;
}

std::expected<std::uint64_t, DatabaseError> merge_corrections(
    Database& database, const std::vector<CorrectionCandidate>& corrections) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    std::uint64_t changed = 0;
    for (const auto& correction : corrections) {
        // A correction needs text on both sides; entries that are blank on either are passed over.
        if (base::text::trim_white_space(correction.original).empty() ||
            base::text::trim_white_space(correction.corrected).empty()) {
            continue;
        }
        // Originals that differ only in ASCII case share one row. With the same corrected text the
        // larger count wins, so restoring a backup twice does not inflate it: 3 here and 5 in the
        // backup give 5. With another corrected text the backup's count replaces the local one: 7
        // here and 2 there give 2. The CASE reads the row as it was before the update. A count
        // below 1 is stored as 1, and an existing row keeps its auto_added flag and creation time.
        auto written = database.execute(
            "INSERT INTO correction_candidates (original, corrected, occurrence_count, "
            "auto_added, created_at, updated_at)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
            "ON CONFLICT(original COLLATE NOCASE) DO UPDATE SET\n"
            "occurrence_count = CASE WHEN correction_candidates.corrected = excluded.corrected\n"
            "THEN max(correction_candidates.occurrence_count, excluded.occurrence_count)\n"
            "ELSE excluded.occurrence_count END,\n"
            "corrected = excluded.corrected, updated_at = excluded.updated_at",
            correction.original, correction.corrected,
            std::max<std::int64_t>(correction.occurrence_count, 1), correction.auto_added ? 1 : 0,
            correction.created_at, correction.updated_at);
        if (!written) return std::unexpected(written.error());
        changed += static_cast<std::uint64_t>(*written);
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return changed;
}

// The first id of `sql`'s rows (parameters `args`) that is not among `old` (any when `old` is
// empty).
template <class... Args>
std::expected<std::optional<std::string>, DatabaseError> first_new_id(
    Database& database, const std::set<std::string>& old, std::string_view sql,
    const Args&... args) {
    auto ids = database.query_text_values(sql, args...);
    if (!ids) return std::unexpected(ids.error());
    // The ids are tried in the order the query returns them. An empty result means that no row
    // matched or that all the matches were here before, and it is not an error.
    for (auto& id : *ids) {
        if (old.empty() || !old.contains(id)) return std::optional<std::string>(std::move(id));
    }
    return std::optional<std::string>();
}

}  // namespace

std::expected<std::uint64_t, DatabaseError> merge_backup_packs(
    Database& database, const std::vector<BackupPack>& packs,
    const std::set<std::string>& old_terms, const std::set<std::string>& old_shortcuts) {
    // Covers all packs, so rows are not left pointing at a pack whose own record failed to be
    // written.
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    std::uint64_t written = 0;
    for (const auto& pack : packs) {
        if (pack.id.empty()) continue;
        auto imported = packs::find_imported_pack(database, pack.id);
        if (!imported) return std::unexpected(imported.error());
        // A pack that was already imported here keeps its record and its rows; nothing of the
        // backup's copy is applied.
        if (*imported) continue;
        bool attached = false;
        for (const auto& [term, set_name] : pack.terms) {
            // Only a row without a pack can be claimed, so a term listed by two packs goes to the
            // first. The set must match as well, with NULL and the empty name treated alike, since
            // the same term may stand in several sets.
            auto id = first_new_id(database, old_terms,
                                   "SELECT id FROM dictionary WHERE pack_id = '' AND term = ?1 "
                                   "AND COALESCE(vocab_set, '') = ?2",
                                   term, set_name);
            if (!id) return std::unexpected(id.error());
            if (!*id) continue;
            auto updated = database.execute("UPDATE dictionary SET pack_id = ?1 WHERE id = ?2",
                                            pack.id, **id);
            if (!updated) return std::unexpected(updated.error());
            attached = true;
        }
        for (const auto& trigger : pack.shortcuts) {
            auto ids = database.query_text_values(
                "SELECT id FROM expander_snippets WHERE pack_id = '' AND trigger = ?1 LIMIT 1",
                trigger);
            if (!ids) return std::unexpected(ids.error());
            // A shortcut that was here before the restore stays outside the pack, even when the
            // restore has just updated it, because its id is among the old ones.
            if (ids->empty() || old_shortcuts.contains(ids->front())) continue;
            auto updated = database.execute(
                "UPDATE expander_snippets SET pack_id = ?1 WHERE id = ?2", pack.id, ids->front());
            if (!updated) return std::unexpected(updated.error());
            attached = true;
        }
        // When none of the pack's rows came in with this restore, no pack is recorded, so there is
        // no pack without contents.
        if (!attached) continue;
        // A backup without an import time gets the time of the restore.
        auto inserted = database.execute(
            "INSERT INTO vocab_packs (id, name, edition, sets, created_at, imported_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            pack.id, pack.name, pack.edition, packs::to_json_text_list(pack.sets), pack.created_at,
            pack.imported_at.empty() ? now_text(database) : pack.imported_at);
        if (!inserted) return std::unexpected(inserted.error());
        ++written;
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return written;
}

std::expected<UserDataMergeCounts, std::string> merge_backup_user_data(Database& database,
                                                                       const BackupUserData& user) {
    std::set<std::string> old_terms;
    std::set<std::string> old_shortcuts;
    // The ids must be noted before the first merge, or the restored rows would look old and no
    // pack could claim them. Without packs nobody reads them, so the two queries are saved. If
    // packs are present and a set stays empty, the table had no rows and each row in it is new.
    if (!user.packs.empty()) {
        auto terms = id_set(database, "SELECT id FROM dictionary");
        if (!terms) return std::unexpected(stage_error("team packs", terms.error()));
        auto shortcut_ids = id_set(database, "SELECT id FROM expander_snippets");
        if (!shortcut_ids) return std::unexpected(stage_error("team packs", shortcut_ids.error()));
        old_terms = std::move(*terms);
        old_shortcuts = std::move(*shortcut_ids);
    }
    UserDataMergeCounts counts;
    auto sets = merge_sets(database, user.vocab_sets);
    if (!sets) return std::unexpected(stage_error("vocabulary sets", sets.error()));
    // New sets count towards the dictionary total, as the result has no separate figure for them.
    counts.dictionary += *sets;

    auto dictionary = merge_dictionary(database, user);
    if (!dictionary) return std::unexpected(stage_error("dictionary", dictionary.error()));
    counts.dictionary += *dictionary;

    // A backup without the seeding list says nothing about deleted built-in shortcuts, so none are
    // removed. This runs before merge_shortcuts, which loads the spoken names afterwards and so no
    // longer sees those of the shortcuts deleted here.
    if (user.shortcuts_seeded) {
        auto seeded = merge_seeded_shortcuts(database, user);
        if (!seeded) return std::unexpected(stage_error("text shortcuts", seeded.error()));
        counts.shortcuts += *seeded;
    }
    auto shortcuts = merge_shortcuts(database, user.shortcuts);
    // This error already names its stage, unlike the database errors of the other steps, so it is
    // passed on as it is.
    if (!shortcuts) return std::unexpected(std::move(shortcuts.error()));
    counts.shortcuts += *shortcuts;

    auto corrections = merge_corrections(database, user.learned_corrections);
    if (!corrections) {
        return std::unexpected(stage_error("learned corrections", corrections.error()));
    }
    counts.learned_corrections += *corrections;
    // Runs once the corrections are in the database, so that the refresh works from the merged
    // rows. The number of entries it returns is added to the dictionary total.
    auto refreshed = refresh_learned_dictionary(database);
    if (!refreshed) return std::unexpected(stage_error("learned corrections", refreshed.error()));
    counts.dictionary += refreshed->size();

    // Comes last because it only attaches rows that the earlier steps have written. Its count is
    // not part of the result; only a failure matters here.
    auto packs = merge_backup_packs(database, user.packs, old_terms, old_shortcuts);
    if (!packs) return std::unexpected(stage_error("team packs", packs.error()));
    return counts;
}

}  // namespace mt::services::backup
