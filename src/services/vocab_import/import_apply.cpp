/*
 * Turns the ticked rows of a pending review into dictionary terms and writes them.
 * vocab_import_apply checks the token, loads a fresh index, lets take_rows sort the rows and move
 * their misrecognitions into PendingTerms, then hands the terms to the merge or to
 * insert_import_rows. Until the write is marked as done, PendingTerms owes the review those
 * misrecognitions and returns them on any early exit. The recognition context is refreshed only
 * after the review has left its slot.
 */
#include "services/vocab_import/import_apply.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"
#include "services/database/time_text.h"
#include "services/database/trigger_pause.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/term_merge.h"
#include "services/dictionary/vocab_sets.h"
#include "services/history/uuid_v4.h"
#include "services/terms/text_set.h"
#include "base/text/unicode.h"
#include "services/vocab_import/lowered_text.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace mt::services::vocab_import {
namespace {

// The chosen category must match one of these exactly, case included. Keep the array size equal to
// the number of names: a spare entry would be an empty view and let an empty category through.
constexpr std::array<std::string_view, 7> kCategoryIds{"general", "names",   "technical", "healthcare",
                                                       "legal",   "finance", "insurance"};

// import_pair_key of a term and set as one text, written over the writer's earlier key so that
// the storage is reused from row to row.
class PairKeyText {
  public:
    // The returned text is overwritten by the next call. The length in front keeps term and set
    // apart: "ab" with set "c" gives "2:abc", "a" with set "bc" gives "1:abc".
    const std::string& operator()(std::string_view term, std::string_view set) {
        assign_normalized_spaces(words_, term);
        assign_lower(term_, words_);
        assign_lower(set_, set);
        key_.clear();
        fmt::format_to(std::back_inserter(key_), "{}:", term_.size());
        key_.append(term_);
        key_.append(set_);
        return key_;
    }

  private:
    std::string words_;
    std::string term_;
    std::string set_;
    std::string key_;
};

// The trimmed, non-empty misrecognitions as a JSON list, written straight into one string. A
// list with text that is not valid UTF-8 is stored as "[]", as the JSON writer refuses it.
std::string alternatives_json(const std::vector<std::string>& alternatives) {
    std::string list = "[";
    for (const auto& alternative : alternatives) {
        const std::string_view kept = base::text::trim_white_space(alternative);
        if (kept.empty()) continue;
        if (!base::text::is_valid_utf8(kept)) return "[]";
        // A size above 1 means that an entry already follows the opening bracket. Counting on the
        // loop position instead would leave a stray comma after skipped blanks.
        if (list.size() > 1) list += ',';
        base::append_json_string(list, kept);
    }
    list += ']';
    return list;
}

// Folds a duplicate row's misrecognitions into the term its first row produced.
void fold_duplicate(DictionaryTerm& pending, const ImportRow& row, bool own) {
    // Each misrecognition is compared with the list as it grows, so repeats within the duplicate
    // row itself are dropped too.
    for (const auto& alternative : row.alternatives) {
        // The limit holds only for foreign formats; the own export may fold in any number.
        if (!own && pending.alternatives.size() >= kMaxImportAlternatives) continue;
        if (base::text::equals_ascii_ci(alternative, pending.term)) continue;
        const std::string lowered = base::text::to_lower(alternative);
        const bool held = std::any_of(
            pending.alternatives.begin(), pending.alternatives.end(),
            [&](const std::string& have) { return base::text::to_lower(have) == lowered; });
        if (!held) pending.alternatives.push_back(alternative);
    }
}

// The pending terms hold their rows' misrecognitions, moved out of the review instead of copied.
// Unless the write succeeds, they are given back as they were, so that a failed apply keeps the
// review whole.
struct PendingTerms {
    // Rows and terms are named by index, since the terms move in memory when their vector grows.
    struct Loan {
        std::size_t row = 0;
        std::size_t term = 0;
        std::size_t count = 0;  // the row's own; duplicates' misrecognitions folded in come after
    };

    std::vector<ImportRow>& rows;
    std::vector<DictionaryTerm> terms;
    std::vector<Loan> loans;
    std::uint64_t restored = 0;
    bool written = false;

    explicit PendingTerms(std::vector<ImportRow>& review_rows) : rows(review_rows) {}
    // A copy would hold the same loans and give them back a second time when destroyed.
    PendingTerms(const PendingTerms&) = delete;
    PendingTerms& operator=(const PendingTerms&) = delete;
    ~PendingTerms() {
        if (written) return;
        for (const Loan& loan : loans) {
            std::vector<std::string>& lent = terms[loan.term].alternatives;
            // Cuts off what duplicates folded in. A row that lent 2 misrecognitions and gained 3
            // gets its own 2 back, as fold_duplicate only appends.
            lent.resize(loan.count);
            rows[loan.row].alternatives = std::move(lent);
        }
    }

    void take(std::size_t row, DictionaryTerm term) {
        // The loan is noted before the term is moved: terms.size() is the index the term is about
        // to get, and its misrecognitions can still be counted.
        loans.push_back({row, terms.size(), term.alternatives.size()});
        terms.push_back(std::move(term));
    }
};

// Steps 5 to 10 of the apply: the choice checked, the rows classified and the taken ones made
// into pending terms, the counters filled.
std::expected<void, std::string> take_rows(ImportReview& review, const ImportIndex& index,
                                           const ImportChoice& choice, bool own, ImportApplyResult& result,
                                           PendingTerms& pending) {
    // Checked before any row is touched, and for the own export too, where the choice fills in for
    // rows without a category.
    if (std::find(kCategoryIds.begin(), kCategoryIds.end(), choice.category) == kCategoryIds.end()) {
        return std::unexpected(std::string(kChooseACategory));
    }
    std::string default_set;
    // The own export ignores the chosen set, and a blank name counts as no set.
    if (!own && choice.set && !base::text::trim_white_space(*choice.set).empty()) {
        auto checked = dictionary::validate_set_name(base::text::trim_white_space(*choice.set));
        if (!checked) return std::unexpected(std::move(checked.error()));
        default_set = std::move(*checked);
    }
    // A list in only, even an empty one, decides alone which rows are ticked; excluded is then
    // ignored.
    std::unordered_set<std::uint64_t> only;
    if (choice.only) only.insert(choice.only->begin(), choice.only->end());
    const std::unordered_set<std::uint64_t> excluded(choice.excluded.begin(), choice.excluded.end());

    auto& rows = review.read.rows;
    // The classes come in the order of review.keys, so one id must name the same row in the rows,
    // the keys and the classes.
    const auto classes = classify_import_rows(review.keys, default_set, index);
    UuidSource ids;
    std::unordered_map<std::size_t, std::size_t> pending_of_row;
    for (std::size_t id = 0; id < rows.size(); ++id) {
        ImportRow& row = rows[id];
        const ImportRowStatus status = classes[id].status;
        // Duplicates are settled before the ticks are read: a duplicate's own tick has no effect,
        // and its misrecognitions follow the first row with its key.
        if (status == ImportRowStatus::Duplicate) {
            ++result.duplicates;
            // The first row has no pending term if it was unticked, already held or skipped as
            // deleted. The duplicate's misrecognitions are then left out, though it is still
            // counted.
            if (const auto taken = pending_of_row.find(*classes[id].first); taken != pending_of_row.end()) {
                fold_duplicate(pending.terms[taken->second], row, own);
            }
            continue;
        }
        const bool ticked = choice.only ? only.contains(id) : !excluded.contains(id);
        // Existing rows of the own export go on, because the merge may add to the stored term. For
        // other formats this test precedes the tick, so an unticked existing row counts as already
        // held.
        if (!own && status == ImportRowStatus::Existing) {
            ++result.already;
            continue;
        }
        if (!ticked) {
            ++result.unticked;
            continue;
        }
        if (status == ImportRowStatus::Deleted && !choice.restore_deleted) {
            ++result.deleted_skipped;
            continue;
        }
        // The row's misrecognitions are moved from here on. Nothing may read them through the
        // review until PendingTerms has given them back.
        DictionaryTerm term = dictionary::new_dictionary_term(row.term, std::move(row.alternatives),
                                                              row.category.value_or(choice.category),
                                                              row.use_in_prompt.value_or(choice.use_in_prompt),
                                                              ids.next());
        term.vocab_set = row.set.value_or(default_set);
        // Must come before take, while the size of the list is still the index of the new term.
        pending_of_row.emplace(id, pending.terms.size());
        pending.take(id, std::move(term));
        pending.restored += status == ImportRowStatus::Deleted;
    }
    return {};
}

// The pair key of every stored row, from its term and set alone: the rest of the row (the
// alternatives' JSON above all) is never read.
std::expected<void, DatabaseError> add_stored_pair_keys(Database& database, std::size_t incoming,
                                                        terms::TextSet& known) {
    // Counted first so that the set has room for the stored and the incoming keys and need not
    // rehash as it fills.
    auto count = database.query_int64("SELECT COUNT(*) FROM dictionary");
    if (!count) return std::unexpected(std::move(count.error()));
    known.reserve(static_cast<std::size_t>(*count) + incoming);
    // A row whose set is NULL gets the same key as one with an empty set name.
    auto rows = database.prepare("SELECT term, COALESCE(vocab_set, '') FROM dictionary");
    if (!rows) return std::unexpected(std::move(rows.error()));
    PairKeyText pair_key;
    for (;;) {
        auto more = rows->step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        const auto term = rows->text_view(0);
        if (!term) return std::unexpected(std::move(term.error()));
        const auto set = rows->text_view(1);
        if (!set) return std::unexpected(std::move(set.error()));
        known.emplace(pair_key(*term, *set));
    }
}

// A failed count shows as 0, as the rows are written by then and the import should not be reported
// as failed for it.
std::uint64_t count_prompt_terms(Database& database) { return count_active_prompt_terms(database).value_or(0); }

}  // namespace

// Must keep to the same normalising as PairKeyText, or the two forms of the key would disagree
// about which terms are held.
std::pair<std::string, std::string> import_pair_key(std::string_view term, std::string_view set) {
    return {base::text::to_lower(normalize_spaces(term)), base::text::to_lower(set)};
}

std::expected<ImportInsertCounts, DatabaseError> insert_import_rows(Database& database,
                                                                    const std::vector<DictionaryTerm>& terms) {
    terms::TextSet known;
    if (auto stored = add_stored_pair_keys(database, terms.size(), known); !stored) {
        return std::unexpected(std::move(stored.error()));
    }
    auto sets = database.query_text_values("SELECT name FROM vocab_sets");
    if (!sets) return std::unexpected(std::move(sets.error()));
    terms::TextMap<std::string> set_names;
    // Maps the lower-cased name to its stored spelling. std::move is only a cast, so the key is
    // made from the intact name whichever argument is evaluated first.
    for (auto& name : *sets) set_names.emplace(base::text::to_lower(name), std::move(name));

    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    // Each row's trigger would raise the dictionary version by one: with the triggers paused, the
    // version rises once by the number of rows written.
    auto paused = TriggerPause::begin(database);
    if (!paused) return std::unexpected(std::move(paused.error()));
    PairKeyText pair_key;
    auto insert = database.prepare(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
        "user_modified, vocab_set) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    ImportInsertCounts counts;
    for (const auto& record : terms) {
        // The collapsed form is both the one compared and the one stored. A term of nothing but
        // white space is counted as invalid.
        const std::string term = normalize_spaces(record.term);
        if (term.empty()) {
            ++counts.invalid;
            continue;
        }
        std::string set_name;
        // With a blank set the name stays empty, which matches stored rows without a set.
        if (!base::text::trim_white_space(record.vocab_set).empty()) {
            // A refused set name costs only its own row, whereas a database error below ends the
            // whole insert.
            auto checked = dictionary::validate_set_name(record.vocab_set);
            if (!checked) {
                ++counts.invalid;
                continue;
            }
            const std::string lowered = base::text::to_lower(*checked);
            // An import naming "cardiology" joins a stored "Cardiology" under the stored spelling,
            // so no second set differs only by case.
            if (const auto stored = set_names.find(lowered); stored != set_names.end()) {
                set_name = stored->second;
            } else {
                auto created = database.execute(
                    "INSERT OR IGNORE INTO vocab_sets (name, active, created_at) VALUES (?1, 1, ?2)",
                    *checked, format_utc_time(database.now()));
                if (!created) return std::unexpected(std::move(created.error()));
                // Later rows of the same set find it here, so it is created and reported once.
                set_names.emplace(lowered, *checked);
                counts.sets_created.push_back(*checked);
                set_name = std::move(*checked);
            }
        }
        // known also receives the keys of rows added in this loop. If "Heart rate" and "heart
        // rate" arrive for one set, the first is added and the second counts as already held.
        if (!known.insert(pair_key(term, set_name)).second) {
            ++counts.already;
            continue;
        }
        // A statement that has run must be reset before new values can be bound to it.
        insert->reset();
        // Pending terms come from new_dictionary_term with a fresh random id and the time they
        // were made; other callers may pass records without them.
        auto bound = insert->bind_all(record.id.empty() ? new_uuid_v4() : record.id, term,
                                      alternatives_json(record.alternatives), record.category,
                                      record.use_in_prompt, record.specialty,
                                      record.created_at.empty() ? format_utc_time(database.now()) : record.created_at,
                                      set_name);
        if (!bound) return std::unexpected(std::move(bound.error()));
        if (auto ran = insert->run(); !ran) return std::unexpected(std::move(ran.error()));
        ++counts.added;
    }
    // The pause ends inside the transaction, before the commit, so a failure to resume the
    // triggers also keeps the rows from being committed.
    if (auto resumed = paused->end(); !resumed) return std::unexpected(std::move(resumed.error()));
    // Five added rows raise the version by 5, as their triggers would have done. Rows counted as
    // already held or invalid raise nothing.
    if (counts.added > 0) {
        auto raised = database.execute("UPDATE dictionary_version SET version = version + ?1 WHERE id = 1",
                                       static_cast<std::int64_t>(counts.added));
        if (!raised) return std::unexpected(std::move(raised.error()));
    }
    // Set inserts raise no trigger: the version rises here, inside the transaction, so that a
    // failure leaves nothing written and a retry sees the same dictionary.
    if (!counts.sets_created.empty()) {
        if (auto bumped = dictionary::bump_dictionary_version(database); !bumped) {
            return std::unexpected(std::move(bumped.error()));
        }
    }
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return counts;
}

std::expected<ImportApplyResult, std::string> vocab_import_apply(ImportReviewSlot& slot,
                                                                 const dictionary::DictionaryLinks& links,
                                                                 const ImportChoice& choice) {
    std::optional<ImportReview> applied_review;
    auto applied = slot.with([&](std::optional<ImportReview>& pending)
                                 -> std::expected<ImportApplyResult, std::string> {
        // The token ties the choice to the review it was made for. Row ids from an earlier review
        // would pick the wrong rows in a newer one.
        if (!pending || pending->token != choice.token) return std::unexpected(std::string(kReviewEnded));
        const bool own = keeps_file_settings(pending->read.format);
        // Two results are nested: the outer one tells whether there was a database to ask, the
        // inner one whether the import succeeded.
        auto written = query_database(links.with_database, [&](Database& database)
                                                               -> std::expected<ImportApplyResult, std::string> {
            auto index = load_import_index(database);
            if (!index) return std::unexpected(std::move(index.error()));
            ImportApplyResult result;
            // Lives only inside this lambda, so on an early return it refills the rows before the
            // slot's callback ends. It refers to the rows in the slot, so the review must not be
            // swapped out before it is gone.
            PendingTerms taken(pending->read.rows);
            if (auto chosen = take_rows(*pending, *index, choice, own, result, taken); !chosen) {
                return std::unexpected(std::move(chosen.error()));
            }
            // Counted when rows are taken, not when they are written. A restored row can therefore
            // also appear under added, already or invalid; the counters do not add up to the
            // number of rows.
            result.restored = taken.restored;
            if (own) {
                auto merged = dictionary::merge_terms_into_dictionary(database, taken.terms);
                if (!merged) return std::unexpected(fmt::format("Failed to import terms: {}", merged.error().text()));
                result.added = merged->added;
                result.merged = merged->merged;
                result.invalid = merged->invalid;
                result.already += merged->unchanged;
            } else {
                auto inserted = insert_import_rows(database, taken.terms);
                if (!inserted) {
                    return std::unexpected(fmt::format("Failed to import terms: {}", inserted.error().text()));
                }
                result.added = inserted->added;
                result.invalid = inserted->invalid;
                // Adds to the rows that take_rows counted. insert_import_rows collapses inner
                // white space and the classification does not, so a row can pass as new there and
                // still be found here.
                result.already += inserted->already;
                result.sets_created = std::move(inserted->sets_created);
            }
            // Asked after the write, so the new terms are included.
            result.prompt_terms = count_prompt_terms(database);
            // Must follow the last step that can fail, as from here on the misrecognitions are no
            // longer given back.
            taken.written = true;
            return result;
        });
        if (!written) return std::unexpected(std::string(kDatabaseNotInitialized));
        // Only a successful import empties the slot. After a failure the same token still works
        // for another try.
        if (*written) pending.swap(applied_review);
        return std::move(*written);
    });
    applied_review.reset();  // freed outside the slot
    if (!applied) return applied;
    // The import has already succeeded here, so a failed refresh is logged and the result is
    // returned unchanged.
    if (auto refreshed = dictionary::update_recognition_context(links); !refreshed) {
        log::warn(kVocabImportLogTarget, "Vocabulary import: recognition context refresh failed: {}",
                  refreshed.error());
    }
    // Called after each successful import for which a callback is set, even if no set was created.
    if (links.vocab_sets_changed) links.vocab_sets_changed();
    log::info(kVocabImportLogTarget,
              "Vocabulary import: added {}, merged {}, already {}, duplicates {}, restored {}, unticked {}",
              applied->added, applied->merged, applied->already, applied->duplicates, applied->restored,
              applied->unticked);
    return applied;
}

JsonValue import_apply_result_json(const ImportApplyResult& result) {
    JsonValue reply;
    reply["added"] = result.added;
    reply["merged"] = result.merged;
    reply["already"] = result.already;
    reply["duplicates"] = result.duplicates;
    reply["deleted_skipped"] = result.deleted_skipped;
    reply["restored"] = result.restored;
    reply["unticked"] = result.unticked;
    reply["invalid"] = result.invalid;
    reply["sets_created"] = result.sets_created;
    reply["prompt_terms"] = result.prompt_terms;
    return reply;
}

}  // namespace mt::services::vocab_import
