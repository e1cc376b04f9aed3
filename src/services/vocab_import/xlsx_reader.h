#pragma once
// The first worksheet of an Excel workbook (.xlsx) as table rows, through the ZIP entry reader
// and the XML pull reader. Each part read is capped at 64 MiB, so a part that inflates without
// bound costs at most that.

#include "services/vocab_import/delimited_text.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

inline constexpr std::uint64_t kMaxWorkbookPartBytes = 67'108'864;

inline constexpr std::string_view kNotWorkbookZip =
    "This is a zip file, not a word list. A Word document can be read with Terms from your "
    "documents; an Excel workbook must be an .xlsx file.";
inline constexpr std::string_view kWorksheetUnreadable =
    "The first worksheet of this workbook could not be read.";
inline constexpr std::string_view kWorkbookTooLarge =
    "This workbook is too large to read here. In Excel, save the first worksheet as CSV UTF-8 and "
    "import the CSV file.";
inline constexpr std::string_view kWorksheetTooLarge =
    "This worksheet is too large to read here. In Excel, save it as CSV UTF-8 and import the CSV "
    "file.";

std::expected<std::vector<TableRow>, std::string> read_xlsx_rows(std::string_view workbook);

// The part as UTF-8 text, silently cut at 64 MiB; none when it cannot be read.
std::optional<std::string> read_zip_text_part(std::string_view archive, std::string_view name);

// The part's bytes; none when it cannot be read; the "too large" text above 64 MiB.
std::expected<std::optional<std::string>, std::string> read_zip_part_limited(std::string_view archive,
                                                                           std::string_view name);

// A relationship target as a part name: relative to "xl", or from the root after a '/'.
std::string resolve_part_target(std::string_view target);

}  // namespace mt::services::vocab_import
