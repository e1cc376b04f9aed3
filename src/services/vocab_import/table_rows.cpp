#include "services/vocab_import/table_rows.h"

#include "services/text/unicode.h"
#include "services/vocab_import/line_splitters.h"
#include "services/vocab_import/table_header.h"

#include <algorithm>
#include <optional>

namespace mt::services::vocab_import {
namespace {

namespace text = services::text;

struct Columns {
    std::size_t term = 0;
    std::optional<std::size_t> alternatives;
    std::optional<std::size_t> category;
    std::optional<std::size_t> set;
};

Columns columns_from(const HeaderRoles& roles) {
    Columns columns;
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
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const std::string& cell) { return text::trim_white_space(cell).empty(); });
}

// The trimmed cell at `column`, when the column exists, the row reaches it and it is not blank.
std::optional<std::string_view> cell_at(const TableRow& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.cells.size()) return std::nullopt;
    const std::string_view cell = text::trim_white_space(row.cells[*column]);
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

ImportRead read_table_rows(const std::vector<TableRow>& rows, ImportFormat format,
                           const std::vector<std::string>& categories) {
    ImportRowCollector collector;
    std::vector<std::string> notes;
    std::size_t first = 0;
    while (first < rows.size() && all_blank(rows[first])) ++first;
    Columns columns{.term = 0, .alternatives = 1, .category = 2, .set = 3};
    if (first < rows.size()) {
        if (auto roles = classify_header_cells(rows[first].cells)) {
            notes.emplace_back(kHeaderRowNote);
            columns = columns_from(*roles);
            ++first;
        }
    }
    std::vector<std::string> alternatives;
    for (std::size_t r = first; r < rows.size(); ++r) {
        const TableRow& row = rows[r];
        if (all_blank(row)) continue;
        const auto term = cell_at(row, columns.term);
        if (!term) {
            skip_import_line(collector, row.line, joined_cells(row), kNoTermInColumn);
            continue;
        }
        // The pieces are assigned over the previous row's strings, reusing their storage.
        std::size_t pieces = 0;
        if (const auto cell = cell_at(row, columns.alternatives)) {
            for (const auto piece : split_alternatives(*cell)) {
                if (pieces == alternatives.size()) alternatives.emplace_back();
                alternatives[pieces++].assign(piece);
            }
        }
        alternatives.resize(pieces);
        std::optional<std::string> category;
        if (const auto cell = cell_at(row, columns.category)) {
            const auto named = category_for_word(text::to_lower(*cell));
            if (named && std::find(categories.begin(), categories.end(), *named) != categories.end()) {
                category = std::string(*named);
            } else {
                ++collector.foreign_categories;
            }
        }
        std::optional<std::string> set;
        if (const auto cell = cell_at(row, columns.set)) set = std::string(*cell);
        validate_import_rows(collector, row.line, *term, alternatives, std::move(category), set,
                             std::nullopt);
    }
    return finish_import_rows(std::move(collector), format, std::move(notes));
}

}  // namespace mt::services::vocab_import
