#pragma once
// Rows of a table (CSV, tab text or a worksheet) into import rows: the header row and column
// roles, or the fixed columns term, alternatives, category, set.

#include "services/vocab_import/delimited_text.h"
#include "services/vocab_import/import_rows.h"

#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

inline constexpr std::string_view kHeaderRowNote = "The first row was read as column names.";
inline constexpr std::string_view kNoTermInColumn = "No term in the term column";

// `categories`: the category ids this import allows. Never fails as a whole.
ImportRead read_table_rows(const std::vector<TableRow>& rows, ImportFormat format,
                           const std::vector<std::string>& categories);

}  // namespace mt::services::vocab_import
