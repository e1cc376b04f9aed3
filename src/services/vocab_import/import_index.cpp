#include "services/vocab_import/import_index.h"

#include "services/database/dictionary_queries.h"
#include "services/database/shortcut_queries.h"
#include "services/terms/edition_term_lists.h"
#include "services/text/unicode.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

namespace mt::services::vocab_import {
namespace {

namespace text = services::text;

constexpr std::string_view kLearnedPrefix = "learned-";

// Length-prefixed parts, so that no two different tuples give one key.
void append_part(std::string& key, std::string_view part) {
    key += fmt::format("{}:", part.size());
    key.append(part);
}

std::string pair_key(std::string_view term, std::string_view set) {
    std::string key;
    append_part(key, term);
    append_part(key, set);
    return key;
}

std::string triple_key(std::string_view term, std::string_view category, std::string_view set) {
    std::string key;
    append_part(key, term);
    append_part(key, category);
    append_part(key, set);
    return key;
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
    auto rows = list_dictionary_terms(database);
    if (!rows) return std::unexpected(fmt::format("Failed to read the dictionary: {}", rows.error().text()));
    ImportIndex index;
    index.term_sets.reserve(rows->size());
    index.term_category_sets.reserve(rows->size());
    for (const auto& row : *rows) {
        const std::string term = text::to_lower(text::trim_white_space(row.term));
        const std::string set = text::to_lower(row.vocab_set);
        index.term_sets.insert(pair_key(term, set));
        index.term_category_sets.insert(triple_key(term, normalize_import_category(row.category), set));
    }
    auto tombstones = list_tombstones(database);
    if (!tombstones) {
        return std::unexpected(fmt::format("Failed to read deleted terms: {}", tombstones.error().text()));
    }
    terms::TextSet ids;
    for (const auto& [id, category] : *tombstones) ids.insert(id);
    std::set<std::string_view> editions;
    for (const auto& [id, category] : *tombstones) {
        if (id.starts_with(kLearnedPrefix)) {
            index.deleted_terms.insert(text::to_lower(std::string_view(id).substr(kLearnedPrefix.size())));
        } else if (terms::is_edition_category(category)) {
            editions.insert(category);
        }
    }
    for (const auto edition : editions) {
        auto built_in = terms::load_embedded_terms(edition);
        if (!built_in) return std::unexpected(std::move(built_in.error()));
        for (const auto& term : *built_in) {
            if (ids.contains(term.id)) index.deleted_terms.insert(text::to_lower(term.term));
        }
    }
    return index;
}

std::vector<std::string> import_term_keys(const std::vector<ImportRow>& rows) {
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) keys.push_back(text::to_lower(row.term));
    return keys;
}

std::vector<ImportRowClass> classify_import_rows(const std::vector<ImportRow>& rows,
                                                 const std::vector<std::string>& term_keys,
                                                 std::string_view default_set,
                                                 const ImportIndex& index, bool keeps_file_settings) {
    const std::string default_set_key = text::to_lower(text::trim_white_space(default_set));
    std::vector<ImportRowClass> classes;
    classes.reserve(rows.size());
    std::unordered_map<std::string, std::size_t> first_of_key;
    first_of_key.reserve(rows.size());
    std::string key;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ImportRow& row = rows[i];
        const std::string_view term = term_keys[i];
        const std::string set = row.set ? text::to_lower(text::trim_white_space(*row.set)) : default_set_key;
        const std::string category =
            keeps_file_settings ? normalize_import_category(row.category.value_or("general")) : "";
        key = triple_key(term, category, set);
        const auto [at, fresh] = first_of_key.try_emplace(key, i);
        if (!fresh) {
            classes.push_back({ImportRowStatus::Duplicate, at->second});
            continue;
        }
        const bool existing = keeps_file_settings ? index.term_category_sets.contains(key)
                                                  : index.term_sets.contains(pair_key(term, set));
        if (existing) {
            classes.push_back({ImportRowStatus::Existing, std::nullopt});
        } else if (index.deleted_terms.contains(term)) {
            classes.push_back({ImportRowStatus::Deleted, std::nullopt});
        } else {
            classes.push_back({ImportRowStatus::New, std::nullopt});
        }
    }
    return classes;
}

}  // namespace mt::services::vocab_import
