/*
 * Reads and changes the dictionary table, and records deleted built-in and learned terms as
 * tombstones. The public operations open the database through with_open_database and turn a
 * DatabaseError into a reply that starts with their own words; the helpers below them take an open
 * Database and pass the raw error up. Deletions write their tombstones and remove the rows in one
 * transaction. Adding and editing share resolve_vocab_set_name, so a term is filed under the
 * stored spelling of a set's name, or under the empty name for no set.
 */
#include "services/dictionary/dictionary_terms.h"

#include "services/correction/correction_pairs.h"
#include "services/database/database.h"
#include "services/database/dictionary_list_json.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"
#include "services/database/learning_state.h"
#include "services/database/time_text.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/history/uuid_v4.h"
#include "services/terms/dictionary_stamp.h"
#include "base/text/unicode.h"

#include <chrono>

namespace mt::services::dictionary {
namespace {

// Marks the ids of learned terms. Deletion uses it both to choose the tombstone category and to
// skip the search for a learned counterpart.
constexpr std::string_view kLearnedIdPrefix = "learned-";

std::string now_text(Database& database) { return format_utc_time(database.now()); }

// Keeps two outcomes apart: an error means the query failed, while an empty optional inside a good
// result means no row has this id.
std::expected<std::optional<DictionaryTerm>, DatabaseError> read_term_by_id(Database& database,
                                                                            std::string_view id) {
    auto rows = database.query_records<DictionaryTerm>(
        std::string(kDictionaryTermColumns) + "FROM dictionary WHERE id = ?1", map_dictionary_row,
        id);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

// The learned id to tombstone with a user term: the term's phrase when it is a target learned
// by total count.
std::expected<std::optional<std::string>, DatabaseError> learned_id_taught_by(
    Database& database, std::string_view term_text) {
    // The normalized phrase serves both as the lookup key and as the source of the learned id, so
    // the two cannot differ by spacing.
    const std::string phrase = normalize_spaces(term_text);
    auto target = load_learning_target(database, phrase);
    if (!target) return std::unexpected(target.error());
    // Both conditions must hold: a target in another state, or one learned but not by total,
    // yields no id and so no second tombstone.
    if (*target && (*target)->state == "learned" && (*target)->by_total) return learned_term_id(phrase);
    return std::nullopt;
}

// Deletes one term and answers whether a row went. Up to two tombstones are written: one for the
// id itself when it is built-in or learned, and one for the learned id that its text leads to.
std::expected<bool, DatabaseError> delete_term_with_tombstones(Database& database,
                                                               const std::string& id) {
    auto term_text = database.query_text_values("SELECT term FROM dictionary WHERE id = ?1", id);
    if (!term_text) return std::unexpected(term_text.error());
    std::optional<std::string> learned_id;
    // An unknown id has no text to look up, and a learned id gets its tombstone from its own
    // prefix further down, so both skip this search.
    if (!term_text->empty() && !id.starts_with(kLearnedIdPrefix)) {
        auto taught = learned_id_taught_by(database, term_text->front());
        if (!taught) return std::unexpected(taught.error());
        learned_id = std::move(*taught);
    }
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    // Read once so that both tombstones of this deletion carry the same time.
    const std::string now = now_text(database);
    auto exists = database.query_int64("SELECT EXISTS(SELECT 1 FROM dictionary WHERE id = ?1)", id);
    if (!exists) return std::unexpected(exists.error());
    // An id without a row leaves no tombstone, and neither does a user term's own id, which has no
    // tombstone category.
    if (const auto category = tombstone_category_for_id(id); *exists != 0 && category) {
        if (auto written = write_tombstone(database, id, *category, now); !written) {
            return std::unexpected(written.error());
        }
    }
    if (learned_id) {
        if (auto written = write_tombstone(database, *learned_id, kLearnedTombstoneCategory, now);
            !written) {
            return std::unexpected(written.error());
        }
    }
    // Runs in the same transaction as the tombstones, and each failure returns before the commit,
    // so a deletion is not committed without its tombstones.
    auto deleted = database.execute("DELETE FROM dictionary WHERE id = ?1", id);
    if (!deleted) return std::unexpected(deleted.error());
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    // False means that no row had this id; that is an ordinary answer, not an error.
    return *deleted > 0;
}

// Deletes a whole category and answers the number of dictionary rows removed. Only the ids of the
// rows themselves are considered here; the learning state is not consulted as it is for a single
// term.
std::expected<std::int64_t, DatabaseError> delete_category_with_tombstones(
    Database& database, const std::string& category) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    // The ids must be collected before the DELETE, since afterwards nothing tells which terms need
    // a tombstone.
    auto ids = database.query_text_values("SELECT id FROM dictionary WHERE category = ?1", category);
    if (!ids) return std::unexpected(ids.error());
    const std::string now = now_text(database);
    for (const auto& id : *ids) {
        // The tombstone's category comes from the id, whatever the row's category says.
        const auto tombstone_category = tombstone_category_for_id(id);
        // Plain user terms are removed without a trace. Of three rows with one learned id among
        // them, one tombstone is written and 3 is returned.
        if (!tombstone_category) continue;
        if (auto written = write_tombstone(database, id, *tombstone_category, now); !written) {
            return std::unexpected(written.error());
        }
    }
    auto deleted = database.execute("DELETE FROM dictionary WHERE category = ?1", category);
    if (!deleted) return std::unexpected(deleted.error());
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return *deleted;
}

}  // namespace

// Gives the term a fresh random id, so adding the same text twice makes two records with different
// ids.
DictionaryTerm new_dictionary_term(std::string term, std::vector<std::string> alternatives,
                                   std::string category, bool use_in_prompt) {
    return new_dictionary_term(std::move(term), std::move(alternatives), std::move(category), use_in_prompt,
                               new_uuid_v4());
}

// For callers that choose the id themselves. The record starts as not modified by the user and in
// no vocabulary set; nothing is written to the database here.
DictionaryTerm new_dictionary_term(std::string term, std::vector<std::string> alternatives,
                                   std::string category, bool use_in_prompt, std::string id) {
    return DictionaryTerm{
        .id = std::move(id),
        .term = std::move(term),
        .alternatives = std::move(alternatives),
        .category = std::move(category),
        .use_in_prompt = use_in_prompt,
        .specialty = "general",
        .created_at = format_utc_time(std::chrono::system_clock::now()),
        .user_modified = false,
        .vocab_set = {},
    };
}

// A plain INSERT with no conflict clause: a clash with an existing row comes back as an error and
// does not overwrite it. The values are bound by position, so their order must follow the column
// list.
std::expected<void, DatabaseError> insert_dictionary_term(Database& database,
                                                          const DictionaryTerm& term) {
    auto inserted = database.execute(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
        "created_at, user_modified, vocab_set) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        term.id, term.term, base::string_list_json(term.alternatives), term.category,
        term.use_in_prompt, term.specialty, term.created_at, term.user_modified, term.vocab_set);
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

// Decides which ids leave a tombstone. A built-in id answers its edition, an id such as
// "learned-x" that is not built-in answers the learned category, and nothing is answered for the
// rest.
std::optional<std::string_view> tombstone_category_for_id(std::string_view id) {
    if (auto edition = correction::built_in_edition(id)) return edition;
    if (id.starts_with(kLearnedIdPrefix)) return kLearnedTombstoneCategory;
    return std::nullopt;
}

// OR IGNORE turns a clash with a tombstone already stored into a success, and the stored row keeps
// its first time and category.
std::expected<void, DatabaseError> write_tombstone(Database& database, std::string_view id,
                                                   std::string_view category,
                                                   std::string_view created_at) {
    auto written = database.execute(
        "INSERT OR IGNORE INTO dictionary_tombstones (id, category, created_at) VALUES (?1, ?2, ?3)",
        id, category, created_at);
    if (!written) return std::unexpected(written.error());
    return {};
}

std::expected<std::int64_t, DatabaseError> count_tombstones_in_category(Database& database,
                                                                        std::string_view category) {
    auto count = database.query_int64(
        "SELECT COUNT(*) FROM dictionary_tombstones WHERE category = ?1", category);
    if (!count) return std::unexpected(count.error());
    // A category without tombstones counts as 0, and the floor keeps the result from ever being
    // negative.
    return *count < 0 ? 0 : *count;
}

// Answers the name as stored, not as asked: "medical" finds "Medical". NOCASE folds only the ASCII
// letters, so accented letters must match exactly.
std::expected<std::optional<std::string>, DatabaseError> find_vocab_set_name(Database& database,
                                                                             std::string_view name) {
    auto names = database.query_text_values(
        "SELECT name FROM vocab_sets WHERE name = ?1 COLLATE NOCASE", name);
    if (!names) return std::unexpected(names.error());
    if (names->empty()) return std::nullopt;
    return std::move(names->front());
}

// Turns the set name a caller sends into the one to store. A missing or blank name means no set
// and gives the empty string; an unknown name is an error, so no set is created on the way.
std::expected<std::string, std::string> resolve_vocab_set_name(
    Database& database, const std::optional<std::string>& name) {
    if (!name) return std::string();
    const std::string_view trimmed = base::text::trim_white_space(*name);
    if (trimmed.empty()) return std::string();
    auto found = find_vocab_set_name(database, trimmed);
    if (!found) return failure("Failed to read vocabulary sets: ", found.error());
    if (!*found) {
        return std::unexpected("There is no vocabulary set called " + std::string(trimmed) + ".");
    }
    // The first star opens the expected, the second the optional; both were checked above.
    return std::move(**found);
}

std::expected<std::string, std::string> get_dictionary(const WithDatabase& with_database) {
    return with_open_database(
        with_database, [](Database& database) -> std::expected<std::string, std::string> {
            std::string text;
            if (auto written = write_dictionary_list_json(database, text); !written) {
                return failure("Failed to get dictionary: ", written.error());
            }
            return text;
        });
}

// Answers the record as it was inserted, with its new id and the resolved set name, so the caller
// need not read it back.
std::expected<DictionaryTerm, std::string> add_dictionary_term(
    const WithDatabase& with_database, std::string term, std::vector<std::string> alternatives,
    std::string category, bool use_in_prompt, const std::optional<std::string>& vocab_set) {
    DictionaryTerm record = new_dictionary_term(std::move(term), std::move(alternatives),
                                                std::move(category), use_in_prompt);
    return with_open_database(
        with_database, [&](Database& database) -> std::expected<DictionaryTerm, std::string> {
            // Resolved before the insert, so an unknown set name ends the call with nothing
            // written.
            auto set = resolve_vocab_set_name(database, vocab_set);
            if (!set) return std::unexpected(set.error());
            record.vocab_set = std::move(*set);
            if (auto inserted = insert_dictionary_term(database, record); !inserted) {
                return failure("Failed to add term: ", inserted.error());
            }
            return std::move(record);
        });
}

// Replaces the editable fields of one term. The current row is read first because its specialty
// and, when no set is sent, its set are carried over.
std::expected<void, std::string> update_dictionary_term(
    const WithDatabase& with_database, const std::string& id, const std::string& term,
    const std::vector<std::string>& alternatives, const std::string& category, bool use_in_prompt,
    const std::optional<std::string>& vocab_set) {
    return with_open_database(with_database, [&](Database& database) -> std::expected<void, std::string> {
        auto current = read_term_by_id(database, id);
        if (!current) return failure("Failed to get terms: ", current.error());
        // Without this check an unknown id would pass as a success, because an UPDATE that matches
        // no row is not an error.
        if (!*current) return std::unexpected("Term not found: " + id);
        std::string set = (*current)->vocab_set;
        // A missing vocab_set keeps the present set, while a blank one is resolved to the empty
        // name and takes the term out of its set.
        if (vocab_set) {
            if (correction::built_in_edition(id)) {
                // A built-in term never moves into a set through an edit.
                set.clear();
            } else {
                auto resolved = resolve_vocab_set_name(database, vocab_set);
                if (!resolved) return std::unexpected(resolved.error());
                set = std::move(*resolved);
            }
        }
        // Marks the row as edited by the user, which keeps a later batch addition from refreshing
        // it. The creation time is not in the list and stays as it was.
        auto updated = database.execute(
            "UPDATE dictionary SET term = ?2, alternatives = ?3, category = ?4, use_in_prompt = "
            "?5, "
            "specialty = ?6, user_modified = ?7, vocab_set = ?8 WHERE id = ?1",
            id, term, base::string_list_json(alternatives), category, use_in_prompt,
            (*current)->specialty, true, set);
        if (!updated) return failure("Failed to update term: ", updated.error());
        return {};
    });
}

std::expected<bool, std::string> delete_dictionary_term(const WithDatabase& with_database,
                                                        const std::string& id) {
    return with_open_database(with_database, [&](Database& database) -> std::expected<bool, std::string> {
        auto deleted = delete_term_with_tombstones(database, id);
        if (!deleted) return failure("Failed to delete term: ", deleted.error());
        return *deleted;
    });
}

std::expected<std::int64_t, std::string> delete_dictionary_by_category(
    const WithDatabase& with_database, const std::string& category) {
    return with_open_database(
        with_database, [&](Database& database) -> std::expected<std::int64_t, std::string> {
            auto deleted = delete_category_with_tombstones(database, category);
            if (!deleted) return failure("Failed to delete terms by category: ", deleted.error());
            return *deleted;
        });
}

std::expected<std::vector<correction::CorrectionPair>, std::string> get_dictionary_corrections(
    const WithDatabase& with_database) {
    auto rows = with_open_database(
        with_database,
        [](Database& database) -> std::expected<std::vector<DictionaryTerm>, std::string> {
            auto active = terms::load_active_dictionary_terms(database);
            if (!active) return failure("Failed to get corrections: ", active.error());
            return std::move(*active);
        });
    if (!rows) return std::unexpected(rows.error());
    // The pairs are built after the database work has returned, from rows owned here, so the
    // conversion does not hold up other users of the database.
    return correction::correction_pairs_from_rows(std::move(*rows));
}

}  // namespace mt::services::dictionary
