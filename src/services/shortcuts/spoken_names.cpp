/*
 * Reduces spoken names to their normal form and reads the names in use from the database. The map
 * is keyed by that form, so names that differ only in case, punctuation or leading "insert" words
 * meet in one entry. A failed query reaches the caller as its error text.
 */
#include "services/shortcuts/spoken_names.h"

#include "services/database/database.h"
#include "base/text/lowercase_words.h"

namespace mt::services::shortcuts {

std::vector<std::string> spoken_name_words(std::string_view name) {
    return base::text::lowercase_words(name);
}

std::string normalize_spoken_name(std::string_view name) {
    base::text::LowercaseWords words(name);
    std::string word;
    std::string normal;
    bool leading = true;
    while (words.next(word)) {
        // Only the front is stripped: "Insert insert sign off" gives "sign off", while "sign
        // insert off" keeps its middle word.
        if (leading && word == "insert") continue;
        leading = false;
        if (!normal.empty()) normal.push_back(' ');
        normal += word;
    }
    return normal;
}

std::expected<SpokenNameMap, std::string> load_spoken_name_map(Database& database) {
    auto rows = database.query_text_pairs(
        "SELECT trigger, spoken_name FROM expander_snippets WHERE spoken_name != ''");
    if (!rows) return std::unexpected(rows.error().text());
    SpokenNameMap map;
    for (auto& [trigger, spoken_name] : *rows) {
        auto key = normalize_spoken_name(spoken_name);
        // Of two rows with one normal form, the row read later sets the trigger.
        if (!key.empty()) map[std::move(key)] = std::move(trigger);
    }
    return map;
}

std::expected<std::vector<std::string>, std::string> spoken_names_in_use(Database& database) {
    auto map = load_spoken_name_map(database);
    if (!map) return std::unexpected(std::move(map.error()));
    std::vector<std::string> keys;
    keys.reserve(map->size());
    for (auto& entry : *map) keys.push_back(entry.first);
    return keys;
}

}  // namespace mt::services::shortcuts
