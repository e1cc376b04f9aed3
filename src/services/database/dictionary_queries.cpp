/*
 * Maps dictionary, vocab set and transcription rows to records and decides which dictionary rows
 * count as the user's own. Row mappers read columns by position, so a SELECT and its mapper have
 * to change together. The lists and counts of active rows narrow twice: SQL first drops unedited
 * rows by id prefix, then the stricter id test runs over what was fetched. Ids for learned terms
 * are built from space-normalized phrases, which lets the duplicate check leave out a phrase's own
 * row.
 */
#include "services/database/dictionary_queries.h"

#include "services/database/database.h"
#include "base/json_text.h"
#include "services/database/term_ids.h"
#include "base/text/unicode.h"
#include "base/text/unicode_words.h"

#include <algorithm>
#include <array>

namespace mt::services {

namespace {

// The same four names are spelled out in the LIKE patterns of kUserOrEditedRowCondition, so a
// change here has to be made there too, or the SQL and the in-memory tests disagree.
constexpr std::array<std::string_view, 4> kEditionsWithBuiltInTerms = {"legal", "healthcare",
                                                                       "finance", "insurance"};

// User rows and user-modified built-in rows. LIKE ignores ASCII case and takes any id with an
// edition prefix, so it may drop more than the exact id form; the in-memory filter only drops.
constexpr std::string_view kUserOrEditedRowCondition =
    "(COALESCE(user_modified, 0) = 1\n"
    "    OR NOT (id LIKE 'legal-%' OR id LIKE 'healthcare-%'\n"
    "    OR id LIKE 'finance-%' OR id LIKE 'insurance-%'))";

bool is_any_edition_term_id(std::string_view id) {
    for (auto edition : kEditionsWithBuiltInTerms) {
        if (is_edition_term_id(id, edition)) return true;
    }
    return false;
}

// An edit outweighs the id: once user_modified is set, a row with an edition id counts as the
// user's.
bool is_untouched_edition_term(const DictionaryTerm& term) {
    return !term.user_modified && is_any_edition_term_id(term.id);
}

// The LIKE of kUserOrEditedRowCondition: the edition's name and a hyphen, ASCII case ignored.
bool has_edition_id_prefix(std::string_view id) {
    for (auto edition : kEditionsWithBuiltInTerms) {
        // The size test comes first because it makes the index valid. "legal" (5 characters) stops
        // there, while "legal-" (6) has its hyphen at index 5 and matches, just as 'legal-%'
        // accepts an empty remainder.
        if (id.size() > edition.size() && id[edition.size()] == '-' &&
            base::text::equals_ascii_ci(id.substr(0, edition.size()), edition)) {
            return true;
        }
    }
    return false;
}

// The SELECT list of `sql` must be kDictionaryTermColumns, since map_dictionary_row reads by
// position.
std::expected<std::vector<DictionaryTerm>, DatabaseError> run_term_query(Database& database,
                                                                         const std::string& sql) {
    return database.query_records<DictionaryTerm>(sql, map_dictionary_row);
}

}  // namespace

// Braced initializers run in order, so columns are read from 0 to 8 and one error check at the end
// covers them all. read_row in dictionary_list_json.cpp follows the same order and integer widths;
// change both together, or the JSON writer and this mapper may accept different rows.
std::expected<DictionaryTerm, DatabaseError> map_dictionary_row(const Statement& row) {
    RowReader read(row);
    DictionaryTerm term{
        .id = read.text(0),
        .term = read.text(1),
        .alternatives = base::parse_string_list_or_empty(read.text(2)),
        .category = read.text(3),
        .use_in_prompt = read.int32(4) != 0,
        .specialty = read.text(5),
        .created_at = read.text(6),
        .user_modified = read.int64(7) != 0,
        .vocab_set = read.text(8),
    };
    if (read.error()) return std::unexpected(*read.error());
    return term;
}

// Expects ten columns in exactly this order; a failed read of any of them discards the whole
// record.
std::expected<TranscriptionRecord, DatabaseError> map_transcription_row(const Statement& row) {
    RowReader read(row);
    TranscriptionRecord record{
        .id = read.text(0),
        .text = read.text(1),
        .source = read.text(2),
        .duration_ms = read.int64(3),
        .audio_length_secs = read.real(4),
        .created_at = read.text(5),
        .updated_at = read.text(6),
        .is_favorite = read.int32(7) != 0,
        .tags = base::parse_string_list_or_empty(read.text(8)),
        .target_app = read.text(9),
    };
    if (read.error()) return std::unexpected(*read.error());
    return record;
}

// The LEFT JOIN keeps a set that no term uses, and COALESCE turns its missing count into 0. Terms
// whose vocab_set matches no set are not reported.
std::expected<std::vector<VocabSet>, DatabaseError> list_vocab_sets_with_counts(
    Database& database) {
    return database.query_records<VocabSet>(
        // One grouped pass over the dictionary for every set's count: a count per set would
        // read the whole table once for each set (vocab_set has no index).
        "SELECT s.name, s.active, COALESCE(c.n, 0)\n"
        "FROM vocab_sets s\n"
        "LEFT JOIN (SELECT vocab_set, COUNT(*) AS n FROM dictionary GROUP BY vocab_set) c\n"
        "    ON c.vocab_set = s.name\n"
        "ORDER BY s.name COLLATE NOCASE ASC",
        [](const Statement& row) -> std::expected<VocabSet, DatabaseError> {
            RowReader read(row);
            VocabSet set{.name = read.text(0), .active = read.int64(1) != 0};
            const std::int64_t count = read.int64(2);
            if (read.error()) return std::unexpected(*read.error());
            // The field is unsigned, so a negative value cast directly would become a huge count.
            set.term_count = count < 0 ? 0 : static_cast<std::uint64_t>(count);
            return set;
        });
}

// The size passed on is that of the whole table, not of the statement's result, and it is read
// before the first row is collected.
std::expected<std::vector<DictionaryTerm>, DatabaseError> collect_dictionary_rows(Database& database,
                                                                                 Statement& statement) {
    auto rows = database.query_int64("SELECT COUNT(*) FROM dictionary");
    if (!rows) return std::unexpected(rows.error());
    return collect_rows<DictionaryTerm>(statement, map_dictionary_row,
                                        static_cast<std::size_t>(std::max<std::int64_t>(*rows, 0)));
}

std::expected<std::vector<DictionaryTerm>, DatabaseError> list_dictionary_terms(
    Database& database) {
    auto statement = query_dictionary_terms(database);
    if (!statement) return std::unexpected(statement.error());
    return collect_dictionary_rows(database, *statement);
}

// Returns the statement before any row is read, so list_dictionary_terms and the JSON writer share
// one query and one order. "FROM" is appended directly, so kDictionaryTermColumns has to end in
// white space.
std::expected<Statement, DatabaseError> query_dictionary_terms(Database& database) {
    return database.query(std::string(kDictionaryTermColumns) +
                          "FROM dictionary\n"
                          "ORDER BY term ASC");
}

// Filters by the exact id form alone, without the LIKE. An unedited row that has an edition prefix
// but not the exact form therefore stays here, though list_active_dictionary_terms leaves it out.
std::expected<std::vector<DictionaryTerm>, DatabaseError> list_user_dictionary_terms(
    Database& database) {
    auto terms = list_dictionary_terms(database);
    if (!terms) return terms;
    std::erase_if(*terms, is_untouched_edition_term);
    return terms;
}

std::expected<std::vector<DictionaryTerm>, DatabaseError> list_active_dictionary_terms(
    Database& database) {
    // Scanned in stored order and the few matching rows sorted as a walk of the term index
    // gives them (by term, then by row): the walk would fetch every row of an edition out of
    // order to test it.
    auto terms =
        run_term_query(database, std::string(kDictionaryTermColumns) +
                                     "FROM dictionary NOT INDEXED\n"
                                     "WHERE " +
                                     std::string(kUserOrEditedRowCondition) + "\nAND " +
                                     std::string(kActiveRowCondition) + "\nORDER BY term ASC, rowid ASC");
    if (!terms) return terms;
    std::erase_if(*terms, is_untouched_edition_term);
    return terms;
}

// Applies to one row in memory the two tests the active lists apply in turn: the prefix test
// stands for the SQL condition, the second for the erase after it. Whether the row is active is
// not tested.
bool is_user_or_edited_row(const DictionaryTerm& row) {
    return (row.user_modified || !has_edition_id_prefix(row.id)) && !is_untouched_edition_term(row);
}

std::expected<std::vector<DictionaryTerm>, DatabaseError> list_active_prompt_candidates(
    Database& database) {
    auto terms = database.query_records<DictionaryTerm>(
        // Scanned in stored order and the few matching rows sorted: a walk of the term index
        // would fetch every row of a long dictionary out of order to test its flag.
        "SELECT id, term, use_in_prompt, COALESCE(user_modified, 0), alternatives\n"
        "FROM dictionary NOT INDEXED\n"
        "WHERE use_in_prompt != 0 AND " +
            std::string(kUserOrEditedRowCondition) + "\nAND " + std::string(kActiveRowCondition) +
            "\nORDER BY term ASC",
        [](const Statement& row) -> std::expected<DictionaryTerm, DatabaseError> {
            RowReader read(row);
            // Only these five fields are filled; the others keep their defaults. Designated
            // initializers must follow the declaration order, which is why column 4 is read before
            // 2 and 3.
            DictionaryTerm term{.id = read.text(0),
                                .term = read.text(1),
                                .alternatives = base::parse_string_list_or_empty(read.text(4)),
                                .use_in_prompt = read.int32(2) != 0,
                                .user_modified = read.int64(3) != 0};
            if (read.error()) return std::unexpected(*read.error());
            return term;
        });
    if (!terms) return terms;
    std::erase_if(*terms, is_untouched_edition_term);
    return terms;
}

// Counts by the same conditions as list_active_prompt_candidates without building records. The
// flag is cast to text, and NULL made 0, because query_text_pairs fails on a NULL or non-text
// value.
std::expected<std::uint64_t, DatabaseError> count_active_prompt_terms(Database& database) {
    auto rows = database.query_text_pairs(
        "SELECT id, CAST(COALESCE(user_modified, 0) AS TEXT) FROM dictionary WHERE use_in_prompt != 0 AND " +
        std::string(kUserOrEditedRowCondition) + " AND " + std::string(kActiveRowCondition));
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::uint64_t count = 0;
    // Each comparison adds 1 or 0: a row with flag "1" counts whatever its id, one with "0" only
    // if its id is not an exact edition id.
    for (const auto& [id, user_modified] : *rows) count += user_modified != "0" || !is_any_edition_term_id(id);
    return count;
}

// The row that learning this term would itself use is excluded by id, so it is no duplicate of
// itself. The term is compared as given, without normalizing its spaces, and NOCASE folds ASCII
// letters only.
std::expected<bool, DatabaseError> term_exists_elsewhere(Database& database,
                                                         std::string_view term) {
    auto exists = database.query_int64(
        "SELECT EXISTS(SELECT 1 FROM dictionary\n"
        "    WHERE term = ?1 COLLATE NOCASE AND id != ?2\n"
        "    AND " +
            std::string(kUserOrEditedRowCondition) + ")",
        term, learned_term_id(term));
    if (!exists) return std::unexpected(exists.error());
    return *exists != 0;
}

std::string normalize_spaces(std::string_view text) {
    std::string normalized;
    normalized.reserve(text.size());
    assign_normalized_spaces(normalized, text);
    return normalized;
}

// `out` is cleared before `text` is read, so `text` must not be a view into `out`.
void assign_normalized_spaces(std::string& out, std::string_view text) {
    out.clear();
    base::text::for_each_word(text, [&](std::string_view word) {
        // The space goes before every word but the first, so none is left at either end: " heart
        // rate " becomes "heart rate", and text without words gives an empty string.
        if (!out.empty()) out += ' ';
        out.append(word);
    });
}

// Phrases that differ only in spacing share an id, while case is kept, so "Heart" and "heart" get
// different ones. The prefix matches none of the edition patterns, so such a row passes
// kUserOrEditedRowCondition even when user_modified is 0.
std::string learned_term_id(std::string_view phrase) {
    return "learned-" + normalize_spaces(phrase);
}

}  // namespace mt::services
