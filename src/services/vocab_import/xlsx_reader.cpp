/*
 * Reads the first listed sheet of a workbook into table rows. The workbook part yields the sheet's
 * relationship id, the relationships part turns that id into a part name, and the sheet part is
 * then streamed token by token into rows. Shared strings are collected before the sheet, because
 * cells refer to them by position. Failures while looking up the part name fall back to the
 * default worksheet, whereas an unreadable workbook or sheet part ends the import with a message
 * for the user.
 */
#include "services/vocab_import/xlsx_reader.h"

#include "base/text/unicode.h"
#include "services/vocab_import/xml_pull_reader.h"
#include "services/vocab_import/zip_entry_reader.h"

#include <charconv>

namespace mt::services::vocab_import {
namespace {

// Cells in column 1000 and beyond are dropped. A row is a dense vector grown to its highest
// column, so without this bound a single far-right reference could demand an enormous allocation.
constexpr std::size_t kMaxColumns = 1000;
constexpr std::string_view kDefaultWorksheet = "xl/worksheets/sheet1.xml";

// An unsigned 64-bit decimal number, one leading '+' allowed, or none.
std::optional<std::uint64_t> read_unsigned(std::string_view digits) {
    // std::from_chars takes no '+', so one is removed here; "++5" still fails because the second
    // sign remains.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "12a" stops at the 'a' and gives none, as does a number too
    // big for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The relationship id of the workbook's first sheet element, if it has one.
std::optional<std::string> first_sheet_id(std::string_view workbook) {
    XmlReader reader{.text = workbook};
    for (XmlToken token = next_xml_token(reader); token.kind != XmlTokenKind::EndOfInput;
         token = next_xml_token(reader)) {
        if (token.kind == XmlTokenKind::Start && token.name == "sheet") {
            // Returns at the first sheet element even when it has no id, so a later sheet is not
            // picked in its place. The lookup matches local names, so "r:id" is found while
            // "sheetId" is not.
            return parse_xml_attributes(token.attributes, "id");
        }
    }
    return std::nullopt;
}

// Follows the sheet id through the workbook relationships to a part name: Target
// "worksheets/sheet3.xml" becomes "xl/worksheets/sheet3.xml". A missing id, unreadable
// relationships or no match all lead to the default worksheet.
std::string worksheet_part(std::string_view archive, const std::optional<std::string>& sheet_id) {
    if (!sheet_id) return std::string(kDefaultWorksheet);
    const auto rels = read_zip_text_part(archive, "xl/_rels/workbook.xml.rels");
    if (!rels) return std::string(kDefaultWorksheet);
    XmlReader reader{.text = *rels};
    for (XmlToken token = next_xml_token(reader); token.kind != XmlTokenKind::EndOfInput;
         token = next_xml_token(reader)) {
        if (token.kind != XmlTokenKind::Start || token.name != "Relationship") continue;
        // A relationship without an Id compares unequal here, since an empty optional never equals
        // a string.
        if (parse_xml_attributes(token.attributes, "Id") != *sheet_id) continue;
        if (auto target = parse_xml_attributes(token.attributes, "Target")) {
            return resolve_part_target(*target);
        }
    }
    return std::string(kDefaultWorksheet);
}

// Builds the table that cells of type "s" index into, in document order. All text pieces of one
// item are joined, so an item with the two runs "foo" and "bar" becomes the single string
// "foobar".
std::vector<std::string> collect_shared_strings(std::string_view part) {
    std::vector<std::string> strings;
    std::optional<std::string> current;
    bool in_text = false;
    bool in_phonetic = false;
    XmlReader reader{.text = part};
    for (XmlToken token = next_xml_token(reader); token.kind != XmlTokenKind::EndOfInput;
         token = next_xml_token(reader)) {
        if (token.kind == XmlTokenKind::Start) {
            if (token.name == "si") {
                if (token.self_closing) {
                    // An empty item must still take a slot, or every later index would point one
                    // string too far.
                    strings.emplace_back();
                } else {
                    current.emplace();
                }
            } else if (token.name == "t" && !token.self_closing) {
                in_text = true;
            } else if (token.name == "rPh") {
                // Phonetic hints hold their text in "t" elements too; this flag keeps them out of
                // the term itself.
                in_phonetic = true;
            }
        } else if (token.kind == XmlTokenKind::End) {
            if (token.name == "t") {
                in_text = false;
            } else if (token.name == "rPh") {
                in_phonetic = false;
            } else if (token.name == "si") {
                strings.push_back(current ? std::move(*current) : std::string());
                current.reset();
            }
        } else if (in_text && !in_phonetic && current) {
            current->append(token.text);
        }
    }
    return strings;
}

// The column of a cell reference's leading letters (A is 0, AA is 26), or none.
std::optional<std::uint64_t> column_of(std::string_view reference) {
    // Letters count as base 26 digits from 1 to 26, not from 0. For "AB12", A gives 1, B gives 1 *
    // 26 + 2 = 28, the loop stops at '1', and the result is 27.
    std::uint64_t column = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        if (!base::text::is_ascii_letter(static_cast<unsigned char>(c))) break;
        const std::uint64_t digit = std::uint64_t(base::text::ascii_upper_char(c) - 'A') + 1;
        // Tested before multiplying, since unsigned arithmetic would wrap silently and could turn
        // an overlong reference into a small, plausible column.
        if (column > (UINT64_MAX - digit) / 26) return std::nullopt;
        column = column * 26 + digit;
        ++letters;
    }
    // Without letters, column is still 0 and the subtraction below would wrap to the largest
    // 64-bit value.
    if (letters == 0) return std::nullopt;
    return column - 1;
}

// A cell between its start and end tags. Its text may arrive in several tokens, for example around
// a comment or CDATA section, so it is interpreted only once the end tag is seen.
struct OpenCell {
    std::string type;
    std::uint64_t column = 0;
    std::string value;
};

// Converts the gathered text according to the cell type. For types other than "b" and "s" the text
// is moved out of the cell, so call this once per cell, at its end.
std::string cell_text(OpenCell& cell, const std::vector<std::string>& shared) {
    if (cell.type == "b") return base::text::trim_white_space(cell.value) == "1" ? "TRUE" : "FALSE";
    if (cell.type == "s") {
        const auto index = read_unsigned(base::text::trim_white_space(cell.value));
        // An index that is malformed or out of range gives an empty cell instead of failing the
        // import: with 3 shared strings, index 3 is already past the end.
        if (!index || *index >= shared.size()) return {};
        return shared[*index];
    }
    return std::move(cell.value);
}

// Runs as a small state machine: start tags open a row or cell, text goes to the open cell, and
// end tags store the cell in its row and the row in the result. Rows keep document order.
std::vector<TableRow> collect_rows(std::string_view sheet, const std::vector<std::string>& shared) {
    std::vector<TableRow> rows;
    std::uint64_t counter = 0;
    std::optional<TableRow> row;
    std::optional<OpenCell> cell;
    bool collecting = false;
    XmlReader reader{.text = sheet};
    for (XmlToken token = next_xml_token(reader); token.kind != XmlTokenKind::EndOfInput;
         token = next_xml_token(reader)) {
        if (token.kind == XmlTokenKind::Start) {
            if (token.name == "row") {
                // Numbering continues from the last known row: after a row with r="5", a row
                // without a usable number becomes 6. A self-closing row moves the counter but adds
                // nothing to the result.
                ++counter;
                if (const auto r = parse_xml_attributes(token.attributes, "r")) {
                    if (const auto number = read_unsigned(*r)) counter = *number;
                }
                if (!token.self_closing) row = TableRow{.line = counter};
            } else if (token.name == "c" && !token.self_closing) {
                cell = OpenCell{.type = parse_xml_attributes(token.attributes, "t").value_or("")};
                const auto r = parse_xml_attributes(token.attributes, "r");
                const auto column = r ? column_of(*r) : std::nullopt;
                // Without a usable reference the cell goes just after the last column filled so
                // far: if the row holds A and C, its size is 3, so the cell lands in D.
                cell->column = column ? *column : (row ? row->cells.size() : 0);
            } else if ((token.name == "v" || token.name == "t") && !token.self_closing) {
                // "v" holds plain values and shared string indexes, "t" holds inline text. Text in
                // other elements of the cell, such as a formula, is ignored.
                collecting = true;
            }
        } else if (token.kind == XmlTokenKind::End) {
            if (token.name == "v" || token.name == "t") {
                collecting = false;
            } else if (token.name == "c") {
                // The limit is checked on the 64-bit column before the cast and the resize. Cells
                // may come in any order: gaps become empty cells, and a repeated reference
                // overwrites the earlier one.
                if (cell && row && cell->column < kMaxColumns) {
                    const auto column = static_cast<std::size_t>(cell->column);
                    if (row->cells.size() <= column) row->cells.resize(column + 1);
                    row->cells[column] = cell_text(*cell, shared);
                }
                cell.reset();
            } else if (token.name == "row") {
                if (row) rows.push_back(std::move(*row));
                row.reset();
            }
        } else if (collecting && cell) {
            cell->value.append(token.text);
        }
    }
    return rows;
}

}  // namespace

std::optional<std::string> read_zip_text_part(std::string_view archive, std::string_view name) {
    auto bytes = zip_read_entry(archive, name, kMaxWorkbookPartBytes);
    if (!bytes) return std::nullopt;
    return base::text::to_valid_utf8(*bytes);
}

std::expected<std::optional<std::string>, std::string> read_zip_part_limited(std::string_view archive,
                                                                           std::string_view name) {
    // Asking for one byte more than allowed tells a part of exactly 64 MiB, which is accepted,
    // from a larger one that was cut, which is refused.
    auto bytes = zip_read_entry(archive, name, kMaxWorkbookPartBytes + 1);
    if (!bytes) return std::optional<std::string>();
    if (bytes->size() > kMaxWorkbookPartBytes) return std::unexpected(std::string(kWorksheetTooLarge));
    return std::optional<std::string>(std::move(*bytes));
}

std::string resolve_part_target(std::string_view target) {
    std::vector<std::string_view> segments;
    // A relative target starts below "xl", so "../docs/a.xml" removes that segment and gives
    // "docs/a.xml".
    if (!target.starts_with('/')) segments.push_back("xl");
    while (target.starts_with('/')) target.remove_prefix(1);
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view segment = target.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A ".." with nothing left to remove is ignored, so the result never climbs above the
            // archive root.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    for (const auto segment : segments) {
        if (!out.empty()) out.push_back('/');
        out.append(segment);
    }
    return out;
}

std::expected<std::vector<TableRow>, std::string> read_xlsx_rows(std::string_view archive) {
    // A workbook part past the limit (a ZIP bomb) would be cut and then not found to name any
    // sheet: say that it is too large rather than unreadable.
    auto workbook_bytes = zip_read_entry(archive, "xl/workbook.xml", kMaxWorkbookPartBytes + 1);
    if (!workbook_bytes) return std::unexpected(std::string(kNotWorkbookZip));
    if (workbook_bytes->size() > kMaxWorkbookPartBytes) return std::unexpected(std::string(kWorkbookTooLarge));
    const std::string workbook = base::text::to_valid_utf8(*workbook_bytes);
    workbook_bytes->clear();
    const std::string part = worksheet_part(archive, first_sheet_id(workbook));
    auto sheet_bytes = read_zip_part_limited(archive, part);
    if (!sheet_bytes) return std::unexpected(std::move(sheet_bytes.error()));
    // Two levels of result: the outer error means too large, the empty inner value means the part
    // could not be read. Both stop the import for the sheet.
    if (!*sheet_bytes) return std::unexpected(std::string(kWorksheetUnreadable));
    auto strings_bytes = read_zip_part_limited(archive, "xl/sharedStrings.xml");
    if (!strings_bytes) return std::unexpected(std::move(strings_bytes.error()));
    std::vector<std::string> shared;
    // A workbook without shared strings is valid, for instance one holding only numbers, so the
    // list simply stays empty.
    if (*strings_bytes) {
        const std::string strings = base::text::to_valid_utf8(**strings_bytes);
        // Frees the raw bytes before parsing, so that they and the converted copy, each possibly
        // tens of megabytes, are not both held while the strings are built.
        strings_bytes->reset();
        shared = collect_shared_strings(strings);
    }
    const std::string sheet = base::text::to_valid_utf8(**sheet_bytes);
    sheet_bytes->reset();
    return collect_rows(sheet, shared);
}

}  // namespace mt::services::vocab_import
