#pragma once
// The words a table's header row and category cells are recognised by.

#include "services/vocab_import/delimited_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

enum class ColumnRole { Term, Alternatives, Category, Set };

using HeaderRoles = std::vector<std::optional<ColumnRole>>;

// One role per cell when some cell names the term column; otherwise none: the row is data.
std::optional<HeaderRoles> classify_header_cells(const std::vector<std::string>& cells);

// The category id a trimmed, lower-cased category cell names, or none.
std::optional<std::string_view> category_for_word(std::string_view lower_word);

// `delimiter` when the first content line split with it is a header row; otherwise none.
Delimiter header_delimiter(Delimiter delimiter, std::string_view text);

}  // namespace mt::services::vocab_import
