#pragma once
// What the dictionary already holds, condensed for the import review, and the status of every
// reviewed row against it: new, existing, duplicate within the file, or deleted earlier.

#include "services/terms/text_set.h"
#include "services/vocab_import/import_rows.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

// Keys are texts joined by a separator that no key text can hold.
struct ImportIndex {
    terms::TextSet term_sets;           // term key, set key
    terms::TextSet term_category_sets;  // term key, category key, set key
    terms::TextSet deleted_terms;
};

// The caller holds the database lock. Reads only.
std::expected<ImportIndex, std::string> load_import_index(Database& database);

// Each row's term key, lower-cased once, so that a review classifies again without redoing it.
std::vector<std::string> import_term_keys(const std::vector<ImportRow>& rows);

// `term_keys` from import_term_keys of the same rows; `default_set` the normalised chosen set
// or empty.
std::vector<ImportRowClass> classify_import_rows(const std::vector<ImportRow>& rows,
                                                 const std::vector<std::string>& term_keys,
                                                 std::string_view default_set,
                                                 const ImportIndex& index, bool keeps_file_settings);

}  // namespace mt::services::vocab_import
