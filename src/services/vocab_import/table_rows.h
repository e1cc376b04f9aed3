#pragma once
// Rows of a table (CSV, tab text or a worksheet) into import rows: the header row and column
// roles, or the fixed columns term, alternatives, category, set.

#include "services/vocab_import/delimited_text.h"
#include "services/vocab_import/import_rows.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

inline constexpr std::string_view kHeaderRowNote = "The first row was read as column names.";
inline constexpr std::string_view kNoTermInColumn = "No term in the term column";

// The columns rows are read from: by the header row's names, else term, alternatives, category
// and set in this order.
struct TableColumns {
    std::size_t term = 0;
    std::optional<std::size_t> alternatives = 1;
    std::optional<std::size_t> category = 2;
    std::optional<std::size_t> set = 3;
};

// The rows of a table one at a time, as its reader finds them; the first row that is not blank
// may be the header. `categories`: the category ids this import allows.
class TableRowReader {
  public:
    TableRowReader(ImportFormat format, const std::vector<std::string>& categories);
    void add(const TableRow& row);
    // Never fails as a whole.
    ImportRead finish() &&;

  private:
    ImportFormat format_;
    const std::vector<std::string>& categories_;
    ImportRowCollector collector_;
    std::vector<std::string> notes_;
    TableColumns columns_;
    bool header_read_ = false;
    std::vector<std::string> alternatives_;  // reused from row to row
};

// Every row of a table at once. Never fails as a whole.
ImportRead read_table_rows(const std::vector<TableRow>& rows, ImportFormat format,
                           const std::vector<std::string>& categories);

}  // namespace mt::services::vocab_import
