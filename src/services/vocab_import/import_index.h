#pragma once
// What the dictionary already holds, condensed for the import review, and the status of every
// reviewed row against it: new, existing, duplicate within the file, or deleted earlier.

#include "services/vocab_import/import_rows.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::vocab_import {

enum class ImportRowStatus : std::uint8_t { New, Existing, Duplicate, Deleted };

std::string_view status_text(ImportRowStatus status);

struct ImportRowClass {
    ImportRowStatus status = ImportRowStatus::New;
    std::optional<std::size_t> first;  // duplicates: the earliest row with the same key
};

// A set of key texts that keeps each key's hash beside it: a hash that may throw makes the
// standard library store it, so that a lookup walks a bucket comparing stored hashes instead of
// hashing every key there again.
struct StoredTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using IndexKeySet = std::unordered_set<std::string, StoredTextHash, std::equal_to<>>;

// Keys are texts joined by a separator that no key text can hold.
struct ImportIndex {
    IndexKeySet term_sets;           // term key, set key
    IndexKeySet term_category_sets;  // term key, category key, set key
    IndexKeySet deleted_terms;
};

// The caller holds the database lock. Reads only.
std::expected<ImportIndex, std::string> load_import_index(Database& database);

// What the classification needs of one reviewed row, worked out once per review.
struct ImportRowKey {
    std::string term;          // the lower-cased term
    std::string category;      // the own export's normalised category; empty for other formats
    std::uint32_t group = 0;   // shared by the rows whose term and category keys are equal
    std::uint32_t set = 0;     // the row's own set key (an index into `set_keys`), or kNoOwnSet
};

inline constexpr std::uint32_t kNoOwnSet = UINT32_MAX;

struct ImportRowKeys {
    std::vector<ImportRowKey> rows;
    std::vector<std::string> set_keys;     // the distinct own set keys, lower-cased
    std::vector<std::uint32_t> group_rows;  // the number of rows in each group
    bool by_category = false;              // the own export: a category tells rows apart
};

ImportRowKeys import_row_keys(const std::vector<ImportRow>& rows, bool keeps_file_settings);

// `keys` from import_row_keys of the rows; `default_set` the normalised chosen set or empty.
// Only the rows without a set of their own take it.
std::vector<ImportRowClass> classify_import_rows(const ImportRowKeys& keys, std::string_view default_set,
                                                 const ImportIndex& index);

}  // namespace mt::services::vocab_import
