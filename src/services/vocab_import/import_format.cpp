/*
 * Looks up the id, label and enumerator name of an import format, with the format's value as the
 * index into one table.
 */
#include "services/vocab_import/import_format.h"

#include <array>

namespace mt::services::vocab_import {
namespace {

struct FormatNames {
    std::string_view id;
    std::string_view label;
    std::string_view enumerator;
};

// The entries must stand in the order of ImportFormat. Csv has the value 4 and reads entry 4; an
// enumerator inserted before it needs its entry at the same place.
constexpr std::array<FormatNames, 7> kFormats{{
    {"marrow_tindle", "Marrowtindle dictionary export", "Marrowtindle"},
    {"word_list", "Word list", "WordList"},
    {"dragon_list", "Dragon word list", "DragonList"},
    {"dragon_xml", "Dragon custom word export (XML)", "DragonXml"},
    {"csv", "Spreadsheet (CSV)", "Csv"},
    {"tab_text", "Spreadsheet (tab separated text)", "TabText"},
    {"excel", "Excel workbook", "Excel"},
}};

}  // namespace

std::string_view format_id(ImportFormat format) { return kFormats[std::size_t(format)].id; }
std::string_view format_label(ImportFormat format) { return kFormats[std::size_t(format)].label; }
std::string_view format_enumerator(ImportFormat format) {
    return kFormats[std::size_t(format)].enumerator;
}

}  // namespace mt::services::vocab_import
