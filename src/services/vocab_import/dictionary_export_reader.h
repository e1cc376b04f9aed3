#pragma once
// The program's own dictionary export: a JSON array of term records, read straight into rows
// (no document tree, so a large export costs little more than its text).

#include "services/vocab_import/import_rows.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::vocab_import {

inline constexpr std::string_view kNotDictionaryExport =
    "This JSON file is not a Marrowtindle dictionary export.";

// `text` starts at its first character that is not white space or a byte-order mark.
std::expected<ImportRead, std::string> read_dictionary_export(std::string_view text);

}  // namespace mt::services::vocab_import
