#pragma once
// Dragon's custom-word export (XML): each Word's written form, spoken form and rewrite text.

#include "services/vocab_import/import_rows.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::vocab_import {

inline constexpr std::string_view kNotDragonWordExport = "This XML file is not a Dragon custom word export.";
inline constexpr std::string_view kNoWrittenForm = "No written form";

// `text` starts at its first character that is not white space.
std::expected<ImportRead, std::string> read_dragon_word_xml(std::string_view text);

// One word: its number, the text of its name attribute, and its rewrite text if any.
void add_dragon_word(ImportRowCollector& collector, std::uint64_t number, std::string_view name,
                     const std::optional<std::string>& rewrite);

}  // namespace mt::services::vocab_import
