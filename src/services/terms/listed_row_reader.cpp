#include "services/terms/listed_row_reader.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/listed_row_marks.h"
#include "services/terms/dictionary_stamp.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/text_set.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace mt::services::terms {
namespace {

// The editions whose lists the marks were made against, with the lists' fingerprints.
auto recorded_lists(Database& database) {
    return database.query_text_pairs("SELECT key, value FROM mt_meta WHERE substr(key, 1, ?2) = ?1",
                                     kListedRowsMetaPrefix,
                                     static_cast<std::int64_t>(kListedRowsMetaPrefix.size()));
}

// The rows that hold their list rows.
auto marked_row_count(Database& database) {
    return database.query_int64(
        "SELECT (SELECT COUNT(*) FROM dictionary) - (SELECT COUNT(*) FROM dictionary WHERE as_listed = 0)");
}

// The rows of the lists the marks were made against, or none when a recorded list is not this
// build's.
std::optional<std::vector<DictionaryTerm>> marked_lists(Database& database) {
    auto recorded = recorded_lists(database);
    if (!recorded) return std::nullopt;
    std::vector<DictionaryTerm> rows;
    for (const auto& [key, fingerprint] : *recorded) {
        const std::string_view edition = std::string_view(key).substr(kListedRowsMetaPrefix.size());
        if (!is_edition_category(edition)) return std::nullopt;
        // The build worked out the embedded list's fingerprint; a list a test replaced is
        // fingerprinted here.
        const auto built = built_list_facts(edition);
        if (built && built->fingerprint != fingerprint) return std::nullopt;
        auto list = load_embedded_terms(edition);
        if (!list || (!built && listed_rows_fingerprint(*list) != fingerprint)) return std::nullopt;
        // A list that names an id twice has more rows than the file can mark: keep_marked then
        // finds the counts apart and the file is read.
        if (rows.empty())
            rows = std::move(*list);
        else
            rows.insert(rows.end(), std::make_move_iterator(list->begin()),
                        std::make_move_iterator(list->end()));
    }
    return rows;
}

// The positions of the rows in the byte order of their terms, equal terms in their rows' order.
// Each term's first eight bytes packed into one number are compared first, so that most
// comparisons stay in one array instead of reading terms scattered over the heap.
std::vector<std::uint32_t> term_order(const std::vector<DictionaryTerm>& rows) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& term = rows[i].term;
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            prefix = (prefix << 8) | (k < term.size() ? static_cast<unsigned char>(term[k]) : 0u);
        }
        keyed.emplace_back(prefix, static_cast<std::uint32_t>(i));
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        const int order = rows[a.second].term.compare(rows[b.second].term);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    std::vector<std::uint32_t> order;
    order.reserve(keyed.size());
    for (const auto& [prefix, position] : keyed) order.push_back(position);
    return order;
}

// Keeps the rows whose marks stand in the file: all of them when the counts agree, otherwise
// those whose ids are marked. None when a marked row is not among them.
bool keep_marked(Database& database, std::vector<DictionaryTerm>& rows) {
    auto marked = marked_row_count(database);
    if (!marked) return false;
    if (*marked == static_cast<std::int64_t>(rows.size())) return true;
    auto ids = database.query_text_values("SELECT id FROM dictionary WHERE as_listed != 0");
    if (!ids) return false;
    TextSet marked_ids(std::make_move_iterator(ids->begin()), std::make_move_iterator(ids->end()));
    std::erase_if(rows, [&](const DictionaryTerm& row) { return !marked_ids.contains(row.id); });
    return rows.size() == marked_ids.size();
}

// The active unmarked rows in the full read's order, or none when a term is not text (the
// file's order then differs from the order of the bytes).
std::optional<std::vector<DictionaryTerm>> unmarked_rows(Database& database) {
    auto statement =
        database.prepare(std::string(kDictionaryTermColumns) +
                         ", typeof(term) = 'text' FROM dictionary\nWHERE as_listed = 0 AND " +
                         std::string(kActiveRowCondition) + "\nORDER BY term ASC");
    if (!statement) return std::nullopt;
    std::vector<DictionaryTerm> rows;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped) return std::nullopt;
        if (!*stepped) return rows;
        auto row = map_dictionary_row(*statement);
        RowReader read(*statement);
        if (!row || read.int64(9) == 0 || read.error()) return std::nullopt;
        rows.push_back(std::move(*row));
    }
}

// Rows of equal terms come in the file's order, which the index on terms keeps by rowid.
bool order_ties(Database& database, std::vector<DictionaryTerm>& rows) {
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start + 1;
        while (end < rows.size() && rows[end].term == rows[start].term) ++end;
        if (end - start > 1) {
            auto ids = database.query_text_values(
                "SELECT id FROM dictionary WHERE term = ?1 ORDER BY rowid", rows[start].term);
            if (!ids) return false;
            std::unordered_map<std::string_view, std::size_t> place;
            for (std::size_t i = 0; i < ids->size(); ++i) place.emplace((*ids)[i], i);
            const auto first = rows.begin() + static_cast<std::ptrdiff_t>(start);
            const auto last = rows.begin() + static_cast<std::ptrdiff_t>(end);
            if (std::any_of(first, last,
                            [&](const DictionaryTerm& row) { return !place.contains(row.id); })) {
                return false;
            }
            std::sort(first, last, [&](const DictionaryTerm& a, const DictionaryTerm& b) {
                return place.at(a.id) < place.at(b.id);
            });
        }
        start = end;
    }
    return true;
}

std::optional<std::vector<DictionaryTerm>> rows_over_lists(Database& database) {
    auto listed = marked_lists(database);
    if (!listed || listed->empty() || !keep_marked(database, *listed)) return std::nullopt;
    auto unmarked = unmarked_rows(database);
    if (!unmarked) return std::nullopt;
    // Each row moves once, to its place among the others.
    const auto order = term_order(*listed);
    std::vector<DictionaryTerm> rows;
    rows.reserve(listed->size() + unmarked->size());
    auto own = unmarked->begin();
    for (const auto position : order) {
        auto& row = (*listed)[position];
        for (; own != unmarked->end() && own->term < row.term; ++own)
            rows.push_back(std::move(*own));
        rows.push_back(std::move(row));
    }
    for (; own != unmarked->end(); ++own) rows.push_back(std::move(*own));
    if (!order_ties(database, rows)) return std::nullopt;
    return rows;
}

// The rows apart, when every recorded list is this build's embedded list and its marks all stand.
std::optional<ActiveRows> rows_apart(Database& database) {
    auto recorded = recorded_lists(database);
    if (!recorded || recorded->empty()) return std::nullopt;
    ActiveRows rows;
    std::int64_t listed = 0;
    for (const auto& [key, fingerprint] : *recorded) {
        const std::string_view edition = std::string_view(key).substr(kListedRowsMetaPrefix.size());
        const auto named = std::find(kEditionCategories.begin(), kEditionCategories.end(), edition);
        if (named == kEditionCategories.end()) return std::nullopt;
        const auto facts = built_list_facts(edition);
        if (!facts || facts->fingerprint != fingerprint) return std::nullopt;
        rows.whole_lists.push_back(*named);
        listed += static_cast<std::int64_t>(facts->count);
    }
    auto marked = marked_row_count(database);
    if (!marked || *marked != listed) return std::nullopt;
    auto unmarked = unmarked_rows(database);
    if (!unmarked) return std::nullopt;
    rows.others = std::move(*unmarked);
    for (const auto edition : rows.whole_lists) {
        auto carrying = load_built_list_rows_with_alternatives(edition);
        if (!carrying) return std::nullopt;
        rows.listed_with_alternatives.insert(rows.listed_with_alternatives.end(),
                                             std::make_move_iterator(carrying->begin()),
                                             std::make_move_iterator(carrying->end()));
    }
    return rows;
}

}  // namespace

std::expected<ActiveRows, DatabaseError> load_active_rows_apart(Database& database) {
    if (auto rows = rows_apart(database)) return std::move(*rows);
    auto all = load_active_rows_over_lists(database);
    if (!all) return std::unexpected(all.error());
    ActiveRows rows;
    rows.others = std::move(*all);
    return rows;
}

std::expected<std::vector<DictionaryTerm>, DatabaseError> load_active_rows_over_lists(
    Database& database) {
    if (auto rows = rows_over_lists(database)) return std::move(*rows);
    return load_active_dictionary_terms(database);
}

}  // namespace mt::services::terms
