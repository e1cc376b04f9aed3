/*
 * Sorts import rows into new, existing, duplicate and deleted by comparing text keys.
 * load_import_index builds the dictionary's side of the keys, import_row_keys numbers the rows'
 * terms and sets once, and classify_import_rows joins the two for a given default set. Because the
 * row keys do not depend on that set, they can be used again when the choice changes. The parts of
 * a key must have the same order and normalising on both sides, or stored terms are no longer
 * recognised.
 */
#include "services/vocab_import/import_index.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/shortcut_queries.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/text_set.h"
#include "base/text/unicode.h"
#include "services/vocab_import/lowered_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>

namespace mt::services::vocab_import {
namespace {

constexpr std::string_view kLearnedPrefix = "learned-";

// Length-prefixed parts, so that no two different tuples give one key.
void append_part(std::string& key, std::string_view part) {
    // "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
    fmt::format_to(std::back_inserter(key), "{}:", part.size());
    key.append(part);
}

}  // namespace

std::string_view status_text(ImportRowStatus status) {
    switch (status) {
        case ImportRowStatus::New: return "new";
        case ImportRowStatus::Existing: return "existing";
        case ImportRowStatus::Duplicate: return "duplicate";
        case ImportRowStatus::Deleted: return "deleted";
    }
    return "new";
}

std::expected<ImportIndex, std::string> load_import_index(Database& database) {
    const auto failed = [](const DatabaseError& error) {
        return std::unexpected(fmt::format("Failed to read the dictionary: {}", error.text()));
    };
    // Only the columns the keys are made of: the misrecognitions' JSON is never read.
    auto rows = database.prepare("SELECT term, category, COALESCE(vocab_set, '') FROM dictionary");
    if (!rows) return failed(rows.error());
    ImportIndex index;
    // Only makes room in advance, so a failed count is no error here.
    if (auto count = database.query_int64("SELECT COUNT(*) FROM dictionary"); count && *count > 0) {
        index.term_sets.reserve(static_cast<std::size_t>(*count));
        index.term_category_sets.reserve(static_cast<std::size_t>(*count));
    }
    // Working storage reused from row to row.
    std::string lowered_term;
    std::string lowered_set;
    std::string key;
    for (;;) {
        auto more = rows->step();
        if (!more) return failed(more.error());
        if (!*more) break;
        const auto stored_term = rows->text_view(0);
        if (!stored_term) return failed(stored_term.error());
        const auto category = rows->text_view(1);
        if (!category) return failed(category.error());
        const auto stored_set = rows->text_view(2);
        if (!stored_set) return failed(stored_set.error());
        assign_lower(lowered_term, base::text::trim_white_space(*stored_term));
        assign_lower(lowered_set, *stored_set);
        key.clear();
        append_part(key, lowered_term);
        append_part(key, lowered_set);
        // Each stored row is entered under two keys: without its category for foreign formats, and
        // with it for the own export.
        index.term_sets.emplace(key);
        key.clear();
        append_part(key, lowered_term);
        append_part(key, normalize_import_category(*category));
        append_part(key, lowered_set);
        index.term_category_sets.emplace(key);
    }
    auto tombstones = list_tombstones(database);
    if (!tombstones) {
        return std::unexpected(fmt::format("Failed to read deleted terms: {}", tombstones.error().text()));
    }
    terms::TextSet ids;
    // All ids are gathered before the editions are loaded, as each built-in term is looked up
    // among them.
    for (const auto& [id, category] : *tombstones) ids.insert(id);
    // The views point into the tombstones, which must outlive this set. The set keeps an edition
    // with many deleted terms from being loaded more than once.
    std::set<std::string_view> editions;
    for (const auto& [id, category] : *tombstones) {
        // Such an id carries the term itself: "learned-Stent" marks "stent" as deleted. Other ids
        // do not show their term, so its text has to come from the edition's list.
        if (id.starts_with(kLearnedPrefix)) {
            index.deleted_terms.insert(
                base::text::to_lower(std::string_view(id).substr(kLearnedPrefix.size())));
        } else if (terms::is_edition_category(category)) {
            editions.insert(category);
        }
    }
    for (const auto edition : editions) {
        auto built_in = terms::load_embedded_terms(edition);
        if (!built_in) return std::unexpected(std::move(built_in.error()));
        for (const auto& term : *built_in) {
            if (ids.contains(term.id)) index.deleted_terms.insert(base::text::to_lower(term.term));
        }
    }
    return index;
}

ImportRowKeys import_row_keys(const std::vector<ImportRow>& rows, bool keeps_file_settings) {
    ImportRowKeys keys{.by_category = keeps_file_settings};
    keys.rows.reserve(rows.size());
    terms::TextMap<std::uint32_t> group_of;
    terms::TextMap<std::uint32_t> set_of;
    std::string group_key;
    for (const auto& row : rows) {
        // The term is lower-cased but not trimmed, whereas the index trims stored terms, so rows
        // must arrive with trimmed terms to match.
        ImportRowKey key{.term = base::text::to_lower(row.term),
                         .category = keeps_file_settings ? normalize_import_category(
                                                               row.category.value_or("general"))
                                                         : std::string()};
        group_key.clear();
        append_part(group_key, key.term);
        append_part(group_key, key.category);
        // Groups are numbered as they first appear. Without categories, "Stent", "stent" and
        // "Angina" get groups 0, 0 and 1, and group_rows ends as 2 and 1.
        const auto group = group_of.try_emplace(group_key, std::uint32_t(keys.group_rows.size()));
        if (group.second) keys.group_rows.push_back(0);
        key.group = group.first->second;
        ++keys.group_rows[key.group];
        key.set = kNoOwnSet;
        // A set that is present but blank becomes a set key of its own, the empty text, and does
        // not take the default set later.
        if (row.set) {
            std::string set = base::text::to_lower(base::text::trim_white_space(*row.set));
            const auto named = set_of.try_emplace(set, std::uint32_t(keys.set_keys.size()));
            // The map was given a copy of the text, so it can still be moved into the list here.
            if (named.second) keys.set_keys.push_back(std::move(set));
            key.set = named.first->second;
        }
        keys.rows.push_back(std::move(key));
    }
    return keys;
}

std::vector<ImportRowClass> classify_import_rows(const ImportRowKeys& keys, std::string_view default_set,
                                                 const ImportIndex& index) {
    const std::string default_key = base::text::to_lower(base::text::trim_white_space(default_set));
    // The rows without a set of their own meet the rows that name the chosen set.
    const auto named = std::find(keys.set_keys.begin(), keys.set_keys.end(), default_key);
    // If no row names the default set, this is set_keys.size(), a number no named set has. Rows
    // without a set then still meet each other, but no row that names one.
    const auto default_id = static_cast<std::uint32_t>(named - keys.set_keys.begin());
    std::vector<ImportRowClass> classes;
    classes.reserve(keys.rows.size());
    // (group, set) of the rows of groups with more than one row: a row alone in its group
    // repeats no other.
    std::unordered_map<std::uint64_t, std::size_t> first_of_key;
    std::string key;
    for (std::size_t i = 0; i < keys.rows.size(); ++i) {
        const ImportRowKey& row = keys.rows[i];
        const bool own_set = row.set != kNoOwnSet;
        if (keys.group_rows[row.group] > 1) {
            // The group fills the upper 32 bits and the set the lower 32, so different pairs never
            // share a value. Group 2 with set 1 gives 2 * 2^32 + 1.
            const std::uint64_t pair = (std::uint64_t(row.group) << 32) | (own_set ? row.set : default_id);
            const auto [at, fresh] = first_of_key.try_emplace(pair, i);
            if (!fresh) {
                // Points to the first row with the key, which is never a duplicate itself, so
                // callers need not follow a chain.
                classes.push_back({ImportRowStatus::Duplicate, at->second});
                continue;
            }
        }
        key.clear();
        append_part(key, row.term);
        // Term, category, set: the order in which load_import_index writes term_category_sets.
        if (keys.by_category) append_part(key, row.category);
        append_part(key, own_set ? std::string_view(keys.set_keys[row.set]) : std::string_view(default_key));
        const bool existing =
            keys.by_category ? index.term_category_sets.contains(key) : index.term_sets.contains(key);
        // Existing is tested before deleted, so a term that was deleted and later added again
        // counts as held. Deleted terms are matched by term alone, whatever the row's set or
        // category.
        if (existing) {
            classes.push_back({ImportRowStatus::Existing, std::nullopt});
        } else if (index.deleted_terms.contains(row.term)) {
            classes.push_back({ImportRowStatus::Deleted, std::nullopt});
        } else {
            classes.push_back({ImportRowStatus::New, std::nullopt});
        }
    }
    return classes;
}

}  // namespace mt::services::vocab_import
