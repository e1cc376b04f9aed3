/*
 * Turns table rows into import rows, one call to add per row, then hands over the result through
 * finish. The first row that is not blank settles the columns for all later ones: a header
 * replaces the fixed layout, anything else is read as data. Each data row then yields a term,
 * split alternatives, a category and a set name, which go to the shared collector for checking.
 * The row parser can feed the reader directly, or read_table_rows can run it over rows already in
 * memory.
 */
#include "services/vocab_import/table_rows.h"

#include "base/text/unicode.h"
#include "services/vocab_import/line_splitters.h"
#include "services/vocab_import/table_header.h"

#include <algorithm>
#include <optional>

namespace mt::services::vocab_import {
namespace {

using Columns = TableColumns;

// The first column with a given role wins: "Term, Word, Alt" reads terms from column 0 and
// alternatives from column 2.
Columns columns_from(const HeaderRoles& roles) {
    // Only the columns the header names.
    Columns columns{.term = 0, .alternatives = std::nullopt, .category = std::nullopt, .set = std::nullopt};
    // The term column is a plain index whose 0 is also a valid result, so it needs a flag; the
    // other roles use their empty optional for that.
    bool term_found = false;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (!roles[i]) continue;
        switch (*roles[i]) {
            case ColumnRole::Term:
                if (!term_found) columns.term = i;
                term_found = true;
                break;
            case ColumnRole::Alternatives:
                if (!columns.alternatives) columns.alternatives = i;
                break;
            case ColumnRole::Category:
                if (!columns.category) columns.category = i;
                break;
            case ColumnRole::Set:
                if (!columns.set) columns.set = i;
                break;
        }
    }
    return columns;
}

bool all_blank(const TableRow& row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) {
        return base::text::trim_white_space(cell).empty();
    });
}

// The trimmed cell at `column`, when the column exists, the row reaches it and it is not blank.
std::optional<std::string_view> cell_at(const TableRow& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.cells.size()) return std::nullopt;
    const std::string_view cell = base::text::trim_white_space(row.cells[*column]);
    if (cell.empty()) return std::nullopt;
    return cell;
}

std::string joined_cells(const TableRow& row) {
    std::string out;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += row.cells[i];
    }
    return out;
}

}  // namespace

// The category list is kept by reference, so the caller's vector must outlive the reader.
TableRowReader::TableRowReader(ImportFormat format, const std::vector<std::string>& categories)
    : format_(format), categories_(categories) {}

void TableRowReader::add(const TableRow& row) {
    // Blank rows leave no skipped-line entry and do not use up the chance to be the header.
    if (all_blank(row)) return;
    if (!header_read_) {
        // Set before the test, so a later row that looks like a header is read as data.
        header_read_ = true;
        if (auto roles = classify_header_cells(row.cells)) {
            notes_.emplace_back(kHeaderRowNote);
            columns_ = columns_from(*roles);
            return;
        }
    }
    const auto term = cell_at(row, columns_.term);
    if (!term) {
        skip_import_line(collector_, row.line, joined_cells(row), kNoTermInColumn);
        return;
    }
    // The pieces are assigned over the previous row's strings, reusing their storage.
    std::size_t pieces = 0;
    if (const auto cell = cell_at(row, columns_.alternatives)) {
        for (const auto piece : split_alternatives(*cell)) {
            if (pieces == alternatives_.size()) alternatives_.emplace_back();
            alternatives_[pieces++].assign(piece);
        }
    }
    // Drops what a longer previous row left behind: after three alternatives, a row with one keeps
    // only its own.
    alternatives_.resize(pieces);
    std::optional<std::string> category;
    if (const auto cell = cell_at(row, columns_.category)) {
        const auto named = category_for_word(base::text::to_lower(*cell));
        if (named && std::find(categories_.begin(), categories_.end(), *named) != categories_.end()) {
            category = std::string(*named);
        } else {
            // An unknown or disallowed category does not cost the row; it goes on without one and
            // is only counted.
            ++collector_.foreign_categories;
        }
    }
    std::optional<std::string> set;
    if (const auto cell = cell_at(row, columns_.set)) set = std::string(*cell);
    validate_import_rows(collector_, row.line, *term, alternatives_, std::move(category), set,
                         std::nullopt);
}

// Moves the collector and notes out, so nothing may be added afterwards.
ImportRead TableRowReader::finish() && {
    return finish_import_rows(std::move(collector_), format_, std::move(notes_));
}

ImportRead read_table_rows(const std::vector<TableRow>& rows, ImportFormat format,
                           const std::vector<std::string>& categories) {
    TableRowReader reader(format, categories);
    for (const auto& row : rows) reader.add(row);
    return std::move(reader).finish();
}

}  // namespace mt::services::vocab_import
