/*
 * Merges a batch of terms into the dictionary without doubling rows. Existing rows and sets are
 * first read into two in-memory maps. Each record is then looked up by its key of term, category
 * and set, and either adds its missing alternatives to the known row or becomes a new one. Both
 * maps are updated along with the database, so later records of the batch see what earlier ones
 * wrote. The writes share one transaction, and the counts are returned only after it commits.
 */
#include "services/dictionary/term_merge.h"

#include "services/correction/correction_pairs.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"
#include "services/database/time_text.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/vocab_sets.h"
#include "services/terms/text_set.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include <fmt/format.h>

namespace mt::services::dictionary {
namespace {

// Covers the term, category and set of the key. The shifts make the order of the parts matter, so
// swapping category and set generally gives another hash. Equal keys must hash alike, so a field
// left out of the key's comparison must not be added here.
struct TermMergeKeyHash {
    std::size_t operator()(const TermMergeKey& key) const noexcept {
        const terms::TextHash hash;
        std::size_t h = hash(key.term);
        for (std::string_view part : {std::string_view(key.category), std::string_view(key.set)}) {
            h ^= hash(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        }
        return h;
    }
};

// A row a later record may merge into: its id and its alternatives as they stand now.
struct KnownRow {
    std::string id;
    std::vector<std::string> alternatives;
};

using KnownRows = std::unordered_map<TermMergeKey, KnownRow, TermMergeKeyHash>;

// Trims each entry and drops blank ones, but keeps repeats: " a ", "" and "a" become "a" and "a".
std::vector<std::string> trimmed_alternatives(const std::vector<std::string>& alternatives) {
    std::vector<std::string> kept;
    kept.reserve(alternatives.size());
    for (const auto& alternative : alternatives) {
        const auto trimmed = base::text::trim_white_space(alternative);
        if (!trimmed.empty()) kept.emplace_back(trimmed);
    }
    return kept;
}

// Appends the record's alternatives the row lacks (ASCII case ignored); true when any was.
bool absorb_alternatives(KnownRow& row, const std::vector<std::string>& alternatives) {
    bool appended = false;
    for (const auto& alternative : alternatives) {
        const auto trimmed = base::text::trim_white_space(alternative);
        if (trimmed.empty()) continue;
        // The check runs against the growing list, so repeats within one record are caught too. A
        // row holding "Foo", given "foo ", "bar" and "BAR", gains only "bar".
        const bool known = std::any_of(
            row.alternatives.begin(), row.alternatives.end(),
            [&](const std::string& held) { return base::text::equals_ascii_ci(held, trimmed); });
        if (known) continue;
        row.alternatives.emplace_back(trimmed);
        appended = true;
    }
    return appended;
}

// The state of one merge run. Call read_existing once before the first take, since a row not yet
// read would be taken for new and inserted again. The database is held by reference and must
// outlive the object.
class Merge {
  public:
    explicit Merge(Database& database) : database_(database) {}

    std::expected<void, DatabaseError> read_existing() {
        auto rows = list_dictionary_terms(database_);
        if (!rows) return std::unexpected(rows.error());
        known_.reserve(rows->size());
        for (auto& row : *rows) {
            // The first row read under a key is the one merged into.
            known_.try_emplace(term_merge_key(row.term, row.category, row.vocab_set),
                               KnownRow{std::move(row.id), std::move(row.alternatives)});
        }
        auto sets = list_vocab_sets_with_counts(database_);
        if (!sets) return std::unexpected(sets.error());
        for (auto& set : *sets)
            sets_.try_emplace(base::text::to_lower(set.name), std::move(set.name));
        return {};
    }

    // Each record taken without a database error raises exactly one of the four counters, so after
    // a full run they add up to the number of records. An invalid record is counted and skipped,
    // while a database error ends the run.
    std::expected<void, DatabaseError> take(const DictionaryTerm& record) {
        const std::string_view term = base::text::trim_white_space(record.term);
        if (term.empty()) {
            ++counts_.invalid;
            return {};
        }
        std::string set;
        // The set name of a record whose id belongs to a built-in edition is ignored, so that
        // record is matched and stored with no set.
        if (!base::text::trim_white_space(record.vocab_set).empty() &&
            !correction::built_in_edition(record.id)) {
            auto valid = validate_set_name(record.vocab_set);
            if (!valid) {
                ++counts_.invalid;
                return {};
            }
            // Looked up before the key is built, so that a new row carries the spelling the set
            // already has.
            auto stored = stored_set_name(*valid);
            if (!stored) return std::unexpected(stored.error());
            set = std::move(*stored);
        }
        TermMergeKey key = term_merge_key(term, record.category, set);
        if (auto known = known_.find(key); known != known_.end()) {
            return merge_into(known->second, record.alternatives);
        }
        return add(std::move(key), term, record, std::move(set));
    }

    const TermMergeCounts& counts() const { return counts_; }

  private:
    // The stored spelling of the set, creating it switched off when missing.
    std::expected<std::string, DatabaseError> stored_set_name(const std::string& name) {
        // Sets are matched by lower-cased name and the first spelling wins: if "Foot" is created
        // by one record, a later "FOOT" is stored as "Foot".
        std::string lower = base::text::to_lower(name);
        if (auto found = sets_.find(lower); found != sets_.end()) return found->second;
        // OR IGNORE keeps a clash with an existing row from failing the merge.
        auto inserted = database_.execute(
            "INSERT OR IGNORE INTO vocab_sets (name, active, created_at) VALUES (?1, 0, ?2)", name,
            format_utc_time(database_.now()));
        if (!inserted) return std::unexpected(inserted.error());
        sets_.emplace(std::move(lower), name);
        return name;
    }

    std::expected<void, DatabaseError> merge_into(KnownRow& row,
                                                  const std::vector<std::string>& alternatives) {
        // With nothing new to add, the row is not written, so its user_modified mark stays as it
        // was.
        if (!absorb_alternatives(row, alternatives)) {
            ++counts_.unchanged;
            return {};
        }
        // The whole list is written back, old entries first. The mark set here also makes
        // boost_specialty_terms pass over this row from then on.
        auto updated = database_.execute(
            "UPDATE dictionary SET alternatives = ?2, user_modified = 1 WHERE id = ?1", row.id,
            base::string_list_json(row.alternatives));
        if (!updated) return std::unexpected(updated.error());
        ++counts_.merged;
        return {};
    }

    std::expected<void, DatabaseError> add(TermMergeKey key, std::string_view term,
                                           const DictionaryTerm& record, std::string set) {
        // The row takes its id and creation time from new_dictionary_term, not from the record.
        // Specialty and set are filled in afterwards.
        DictionaryTerm row = new_dictionary_term(std::string(term),
                                                 trimmed_alternatives(record.alternatives),
                                                 record.category, record.use_in_prompt);
        row.specialty = record.specialty;
        row.vocab_set = std::move(set);
        // Stored with user_modified 0, so a specialty boost may still change the prompt flag of
        // this row.
        auto inserted = database_.execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
            "created_at, user_modified, vocab_set) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)",
            row.id, row.term, base::string_list_json(row.alternatives), row.category,
            row.use_in_prompt, row.specialty, row.created_at, row.vocab_set);
        if (!inserted) return std::unexpected(inserted.error());
        // Comes after the insert, because the moves empty the row's id and alternatives. A later
        // record with the same key now merges into this row.
        known_.emplace(std::move(key), KnownRow{std::move(row.id), std::move(row.alternatives)});
        ++counts_.added;
        return {};
    }

    Database& database_;
    KnownRows known_;
    terms::TextMap<std::string> sets_;  // lower-cased name -> stored spelling
    TermMergeCounts counts_;
};

}  // namespace

TermMergeKey term_merge_key(std::string_view term, std::string_view category,
                            std::string_view set_name) {
    // The key is for matching only; a new row keeps the category as the record gave it. " Talar
    // Dome " in "medical" with set "Foot" gives "talar dome", "healthcare" and "foot", so it meets
    // a "healthcare" row of that term and set. The category is compared exactly, upper and lower
    // case included.
    return TermMergeKey{
        .term = base::text::to_lower(base::text::trim_white_space(term)),
        .category = category == "medical" ? std::string("healthcare") : std::string(category),
        .set = base::text::to_lower(set_name),
    };
}

std::expected<TermMergeCounts, DatabaseError> merge_terms_into_dictionary(
    Database& database, const std::vector<DictionaryTerm>& terms) {
    Merge merge(database);
    if (auto read = merge.read_existing(); !read) return std::unexpected(read.error());
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    for (const auto& record : terms) {
        // The first database error leaves before the commit below, and no counts are returned for
        // the records already taken.
        if (auto taken = merge.take(record); !taken) return std::unexpected(taken.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return merge.counts();
}

void write_term_merge_counts(std::string& out, const TermMergeCounts& counts) {
    // Appends to the text without clearing it. Doubled braces stand for single ones in the format,
    // giving for example {"added":2,"merged":1,"unchanged":0,"invalid":3}.
    fmt::format_to(std::back_inserter(out),
                   R"({{"added":{},"merged":{},"unchanged":{},"invalid":{}}})", counts.added,
                   counts.merged, counts.unchanged, counts.invalid);
}

}  // namespace mt::services::dictionary
