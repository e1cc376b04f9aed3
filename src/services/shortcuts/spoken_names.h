#pragma once
// Spoken names of text shortcuts and the one rule they are compared by: their normal form,
// the lower-cased words without leading "insert" words, joined by single spaces.

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::shortcuts {

// Normal form of a spoken name -> the trigger of the shortcut that has it.
using SpokenNameMap = std::unordered_map<std::string, std::string>;

// The name's words, lower-cased, in order.
std::vector<std::string> spoken_name_words(std::string_view name);

// The normal form; empty when no word is left ("insert insert", "!!").
std::string normalize_spoken_name(std::string_view name);

// The spoken names in use, enabled shortcuts or not; the caller holds the database lock.
std::expected<SpokenNameMap, std::string> load_spoken_name_map(Database& database);

// The keys of load_spoken_name_map, in no defined order.
std::expected<std::vector<std::string>, std::string> spoken_names_in_use(Database& database);

}  // namespace mt::services::shortcuts
