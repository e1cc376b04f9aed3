#include "services/database/term_reconciliation.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "base/json_text.h"
#include "services/database/dictionary_upsert.h"
#include "services/database/listed_row_marks.h"
#include "services/database/meta.h"
#include "services/database/term_ids.h"
#include "services/database/time_text.h"
#include "services/database/trigger_pause.h"
#include "base/text/unicode_words.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace mt::services {

namespace {

constexpr std::string_view kIdsMovedMetaPrefix = "dictionary_ids_v2:";

struct EditionRow {
    std::string id;
    std::string term;
    bool user_modified = false;
};

std::expected<std::vector<EditionRow>, DatabaseError> read_edition_prefixed_rows(
    Database& database, std::string_view edition) {
    const std::string prefix = std::string(edition) + "-";
    return database.query_records<EditionRow>(
        "SELECT id, term, COALESCE(user_modified, 0) FROM dictionary WHERE substr(id, 1, ?2) = ?1",
        [](const Statement& row) -> std::expected<EditionRow, DatabaseError> {
            RowReader read(row);
            EditionRow edition_row{read.text(0), read.text(1), read.int64(2) != 0};
            if (read.error()) return std::unexpected(*read.error());
            return edition_row;
        },
        prefix, static_cast<std::int64_t>(prefix.size()));
}

std::expected<void, DatabaseError> move_row(Database& database, const std::string& from,
                                            const std::string& to, bool changed_by_user) {
    auto moved = database.execute(
        "UPDATE dictionary SET id = ?2,\n"
        "    user_modified = CASE WHEN ?3 THEN 1 ELSE COALESCE(user_modified, 0) END\n"
        "WHERE id = ?1",
        from, to, changed_by_user);
    if (!moved) return std::unexpected(moved.error());
    return {};
}

std::expected<void, DatabaseError> delete_row(Database& database, const std::string& id) {
    auto deleted = database.execute("DELETE FROM dictionary WHERE id = ?1", id);
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

// Phase 1: gives every edition-form row the stable id of the built-in term it came from (or of
// its own term text). Runs once per edition; the meta key records it.
std::expected<void, DatabaseError> move_to_stable_ids(Database& database, std::string_view edition,
                                                      const std::vector<DictionaryTerm>& terms) {
    const std::string meta_key = std::string(kIdsMovedMetaPrefix) + std::string(edition);
    auto done = get_meta(database, meta_key);
    if (!done) return std::unexpected(done.error());
    if (done->has_value()) return {};

    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    auto rows = read_edition_prefixed_rows(database, edition);
    if (!rows) return std::unexpected(rows.error());

    // On a new database there is no row to move: the map of the whole list is not made.
    std::unordered_map<std::string, const DictionaryTerm*> by_legacy_id;
    if (!rows->empty()) {
        by_legacy_id.reserve(terms.size());
        for (const auto& term : terms) {
            by_legacy_id.insert_or_assign(legacy_term_id(term.term, term.category), &term);
        }
    }

    // Every id that stays in the table, with whether its row carries user edits.
    std::unordered_map<std::string, bool> taken;
    taken.reserve(rows->size());
    for (const auto& row : *rows) taken.emplace(row.id, row.user_modified);

    // Ids that rows were moved to; a moved row that later gives way to an edited one is not
    // counted twice.
    std::unordered_set<std::string> moved_to;
    for (const auto& row : *rows) {
        if (!is_edition_term_id(row.id, edition)) continue;
        std::string new_id;
        bool changed_by_user = false;
        if (auto source = by_legacy_id.find(row.id); source != by_legacy_id.end()) {
            new_id = stable_term_id(source->second->term, source->second->category);
            changed_by_user = row.term != source->second->term;
        } else {
            new_id = stable_term_id(row.term, edition);
        }
        if (new_id == row.id) continue;

        const bool edited = row.user_modified || changed_by_user;
        auto holder = taken.find(new_id);
        if (holder != taken.end()) {
            // Two rows want one id. An edited row is never dropped: it takes the id from an
            // unedited holder, and when both carry edits both stay as they are.
            if (!edited) {
                if (auto deleted = delete_row(database, row.id); !deleted) return deleted;
                continue;
            }
            if (holder->second) continue;
            if (auto deleted = delete_row(database, new_id); !deleted) return deleted;
        }
        if (auto result = move_row(database, row.id, new_id, changed_by_user); !result) {
            return result;
        }
        taken.erase(row.id);
        taken.insert_or_assign(new_id, edited);
        moved_to.insert(std::move(new_id));
    }

    if (auto recorded = set_meta(database, meta_key, format_utc_time(database.now())); !recorded) {
        return recorded;
    }
    if (auto committed = transaction->commit(); !committed) return committed;
    if (!moved_to.empty()) {
        log::info(kDatabaseLogTarget, "Dictionary id migration for {}: {} rows moved to stable ids",
                  edition, moved_to.size());
    }
    return {};
}

std::expected<std::unordered_set<std::string>, DatabaseError> read_tombstone_ids(
    Database& database) {
    auto ids = database.query_text_values("SELECT id FROM dictionary_tombstones");
    if (!ids) return std::unexpected(ids.error());
    return std::unordered_set<std::string>(std::make_move_iterator(ids->begin()),
                                           std::make_move_iterator(ids->end()));
}

// The connection's page cache made large enough for a whole list's rows and index pages while
// one write runs: with the default cache, an insert into the id index of a full edition spills
// pages to the journal and the file before the commit, several writes a row. The old size comes
// back at the end (the pages beyond it are freed then).
class BulkWriteCache {
  public:
    static std::expected<BulkWriteCache, DatabaseError> begin(Database& database) {
        auto previous = database.query_int64("PRAGMA cache_size");
        if (!previous) return std::unexpected(previous.error());
        if (auto raised = database.execute_batch("PRAGMA cache_size = -131072"); !raised) {
            return std::unexpected(raised.error());
        }
        return BulkWriteCache(database, *previous);
    }
    BulkWriteCache(BulkWriteCache&& other) noexcept
        : database_(std::exchange(other.database_, nullptr)), previous_(other.previous_) {}
    BulkWriteCache& operator=(BulkWriteCache&&) = delete;
    ~BulkWriteCache() {
        if (database_ == nullptr) return;
        (void)database_->execute_batch(
            ("PRAGMA cache_size = " + std::to_string(previous_)).c_str());
    }

  private:
    BulkWriteCache(Database& database, std::int64_t previous) : database_(&database), previous_(previous) {}
    Database* database_;
    std::int64_t previous_;
};

// What the upsert of phase 2 would overwrite in a stored row of the edition, and what else
// decides whether the row holds its list row (listed_row_marks.h).
struct StoredTerm {
    std::optional<std::string> alternatives;
    std::optional<std::int64_t> use_in_prompt;
    std::optional<std::string> specialty;
    bool user_modified = false;
    std::optional<std::string> term;
    std::optional<std::string> category;
    bool in_no_set = false;
    bool as_listed = false;
    bool in_list = false;  // set while the list is written
};

using StoredTerms = std::unordered_map<std::string, StoredTerm>;

std::expected<StoredTerms, DatabaseError> read_stored_terms(Database& database,
                                                            std::string_view edition) {
    const std::string prefix = std::string(edition) + "-";
    auto statement = database.query(
        // A value of another type than the upsert writes reads as none, so the upsert runs.
        "SELECT id,\n"
        "    CASE WHEN typeof(alternatives) = 'text' THEN alternatives END,\n"
        "    CASE WHEN typeof(use_in_prompt) = 'integer' THEN use_in_prompt END,\n"
        "    CASE WHEN typeof(specialty) = 'text' THEN specialty END,\n"
        "    COALESCE(user_modified, 0) != 0,\n"
        "    CASE WHEN typeof(term) = 'text' THEN term END,\n"
        "    CASE WHEN typeof(category) = 'text' THEN category END,\n"
        "    COALESCE(vocab_set, '') = '', as_listed != 0\n"
        "FROM dictionary WHERE typeof(id) = 'text' AND substr(id, 1, ?2) = ?1",
        prefix, static_cast<std::int64_t>(prefix.size()));
    if (!statement) return std::unexpected(statement.error());
    StoredTerms stored;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return stored;
        RowReader read(*statement);
        std::string id = read.text(0);
        StoredTerm term{read.optional_text(1), read.optional_int64(2), read.optional_text(3), read.int64(4) != 0,
                        read.optional_text(5), read.optional_text(6), read.int64(7) != 0, read.int64(8) != 0};
        if (read.error()) return std::unexpected(*read.error());
        stored.insert_or_assign(std::move(id), std::move(term));
    }
}

// True when the upsert would leave the row as it is: an edited row is never written, and an
// unedited one already holds the list's values.
bool upsert_changes_nothing(const StoredTerm& row, const std::string& alternatives,
                            const DictionaryTerm& term) {
    if (row.user_modified) return true;
    return row.alternatives == alternatives && row.use_in_prompt == (term.use_in_prompt ? 1 : 0) &&
           row.specialty == term.specialty;
}

// The marks now stand for this list: its fingerprint is recorded, written only when it changed.
std::expected<void, DatabaseError> record_listed_rows(Database& database, std::string_view edition,
                                                      const std::vector<DictionaryTerm>& terms) {
    const std::string key = listed_rows_meta_key(edition);
    const std::string fingerprint = listed_rows_fingerprint(terms);
    auto recorded = get_meta(database, key);
    if (!recorded) return std::unexpected(recorded.error());
    if (*recorded == fingerprint) return {};
    return set_meta(database, key, fingerprint);
}

// Phase 2: inserts new terms and refreshes unedited ones, skipping tombstoned ids. A term whose
// row already holds its values runs no statement (on a start where every row is there, that is
// every term) and still counts as written. Each row of the edition's id form is marked as
// listed where it now holds its list row. The rows' triggers are paused: the dictionary's
// version rises once, by the number of rows written.
std::expected<std::uint64_t, DatabaseError> write_terms(Database& database,
                                                        std::string_view edition,
                                                        const std::vector<DictionaryTerm>& terms,
                                                        const std::string* created_at) {
    auto tombstones = read_tombstone_ids(database);
    if (!tombstones) return std::unexpected(tombstones.error());
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    auto stored = read_stored_terms(database, edition);
    if (!stored) return std::unexpected(stored.error());
    auto paused = TriggerPause::begin(database);
    if (!paused) return std::unexpected(paused.error());
    auto cache = BulkWriteCache::begin(database);
    if (!cache) return std::unexpected(cache.error());
    auto upsert = prepare_dictionary_upsert(database);
    if (!upsert) return std::unexpected(upsert.error());

    // The ids this run has written, as hashes: a later entry with the same id runs its statement,
    // as the row no longer holds what was read before (a hash shared by two ids only costs a
    // statement). Nothing of a written row is copied.
    std::unordered_set<std::size_t> written_ids;
    written_ids.reserve(terms.size());
    std::uint64_t written = 0;
    std::int64_t changed_rows = 0;
    std::string alternatives;
    // Marks of rows the upsert leaves alone are written on their own.
    std::optional<Statement> mark;
    const auto set_mark = [&](const std::string& id, bool as_listed) -> std::expected<void, DatabaseError> {
        if (!mark) {
            auto prepared = database.prepare("UPDATE dictionary SET as_listed = ?2 WHERE id = ?1");
            if (!prepared) return std::unexpected(prepared.error());
            mark.emplace(std::move(*prepared));
        }
        mark->reset();
        auto bound = mark->bind_all(id, std::int64_t{as_listed ? 1 : 0});
        if (!bound) return std::unexpected(bound.error());
        auto ran = mark->run();
        if (!ran) return std::unexpected(ran.error());
        return {};
    };
    for (const auto& term : terms) {
        if (tombstones->contains(term.id)) continue;
        alternatives.clear();
        base::append_json_string_list(alternatives, term.alternatives);
        const std::size_t id_hash = std::hash<std::string_view>{}(term.id);
        const auto row = stored->find(term.id);
        // After this term is written the row holds the list's alternatives, prompt flag and
        // specialty unless the user edited it; what the upsert leaves decides the rest.
        const bool as_listed = row == stored->end() ||
                               (!row->second.user_modified && row->second.term == term.term &&
                                row->second.category == term.category && row->second.in_no_set);
        if (row != stored->end()) row->second.in_list = true;
        if (row != stored->end() && !written_ids.contains(id_hash) &&
            upsert_changes_nothing(row->second, alternatives, term)) {
            ++written;
            if (row->second.as_listed != as_listed) {
                if (auto marked = set_mark(term.id, as_listed); !marked) return std::unexpected(marked.error());
            }
            continue;
        }
        const auto changed = upsert_dictionary_row(
            *upsert, {.id = term.id,
                      .term = term.term,
                      .alternatives = alternatives,
                      .category = term.category,
                      .use_in_prompt = term.use_in_prompt,
                      .specialty = term.specialty,
                      .created_at = created_at ? *created_at : term.created_at,
                      .as_listed = as_listed});
        if (changed) {
            ++written;
            changed_rows += *changed;
            written_ids.insert(id_hash);
        } else if (!transaction->active()) {
            // The whole write was undone: the rows that follow would each commit alone.
            return std::unexpected(changed.error());
        } else {
            // The row keeps what it held: a mark made against another list no longer stands.
            if (row != stored->end() && row->second.as_listed) {
                if (auto marked = set_mark(term.id, false); !marked) return std::unexpected(marked.error());
            }
            if (row != stored->end()) stored->erase(row);
            if (log::enabled(log::Level::Warn, kDatabaseLogTarget)) {
                // The term itself may be private vocabulary: only its length is logged.
                log::warn(kDatabaseLogTarget, "Failed to insert dictionary term ({} chars): {}",
                          base::text::count_chars(term.term), changed.error().message);
            }
        }
    }
    // A row of the edition's id form that this list does not hold is read from the file.
    for (const auto& [id, row] : *stored) {
        if (row.as_listed && !row.in_list) {
            if (auto marked = set_mark(id, false); !marked) return std::unexpected(marked.error());
        }
    }
    if (auto recorded = record_listed_rows(database, edition, terms); !recorded) {
        return std::unexpected(recorded.error());
    }
    if (auto resumed = paused->end(); !resumed) return std::unexpected(resumed.error());
    if (changed_rows > 0) {
        auto raised = database.execute(
            "UPDATE dictionary_version SET version = version + ?1 WHERE id = 1", changed_rows);
        if (!raised) return std::unexpected(raised.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return written;
}

}  // namespace

std::expected<std::uint64_t, DatabaseError> reconcile_edition_terms(
    Database& database, std::string_view edition, const std::vector<DictionaryTerm>& terms) {
    if (auto moved = move_to_stable_ids(database, edition, terms); !moved) {
        return std::unexpected(moved.error());
    }
    return write_terms(database, edition, terms, nullptr);
}

std::expected<std::uint64_t, DatabaseError> reconcile_edition_terms(
    Database& database, std::string_view edition, const std::vector<DictionaryTerm>& terms,
    const std::string& created_at) {
    if (auto moved = move_to_stable_ids(database, edition, terms); !moved) {
        return std::unexpected(moved.error());
    }
    return write_terms(database, edition, terms, &created_at);
}

}  // namespace mt::services
