#pragma once
// The kinds of word-list file the import reads, with the id and label the pages show and the
// enumerator name the log shows.

#include <cstdint>
#include <string_view>

namespace mt::services::vocab_import {

enum class ImportFormat : std::uint8_t { Marrowtindle, WordList, DragonList, DragonXml, Csv, TabText, Excel };

std::string_view format_id(ImportFormat format);
std::string_view format_label(ImportFormat format);
std::string_view format_enumerator(ImportFormat format);

// Only the program's own export keeps the category, set and prompt flag written in the file.
constexpr bool keeps_file_settings(ImportFormat format) { return format == ImportFormat::Marrowtindle; }

}  // namespace mt::services::vocab_import
