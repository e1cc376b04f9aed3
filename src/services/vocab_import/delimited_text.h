#pragma once
// CSV and tab-separated text: the one record parser of the word-list import, and the small
// detection steps that tell whether a text is a table and which delimiter it uses. All of them
// look at no more than the first 50 non-blank lines, except the parser itself.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

// A row of a table source: text records start on `line` (from 1); worksheet rows carry their
// row number.
struct TableRow {
    std::uint64_t line = 0;
    std::vector<std::string> cells;
};

// Tab, ',' or ';'; none where an operation finds no delimiter.
using Delimiter = std::optional<char>;

inline constexpr std::size_t kTableSampleLines = 50;

// The records of a text handed over in pieces, each given to `take` once it ends. A field keeps
// at most `field_limit` bytes (the rest of it is read and dropped), so that a stray quote that
// runs to the end of a large file holds no more than that.
class DelimitedRecordParser {
  public:
    DelimitedRecordParser(char delimiter, std::function<void(TableRow&&)> take,
                          std::size_t field_limit = std::numeric_limits<std::size_t>::max());
    void feed(std::string_view piece);
    // Ends the text: the last record, which may have no line feed after it.
    void finish();

  private:
    void append(std::string_view piece);
    void end_cell();

    char delimiter_;
    std::function<void(TableRow&&)> take_;
    std::size_t field_limit_;
    std::vector<std::string> cells_;
    // The field is built in one buffer whose storage every later field reuses; each cell is a
    // copy of its exact size.
    std::string field_;
    bool started_ = false;
    bool in_quotes_ = false;
    bool quote_pending_ = false;  // the last piece ended on a quote inside quotes
    std::uint64_t line_ = 1;
    std::uint64_t record_line_ = 1;
};

// Every record of a whole text.
std::vector<TableRow> parse_delimited_text(std::string_view text, char delimiter);

// The first line that is not blank, carriage returns at its end removed; empty when none.
std::string_view first_content_line(std::string_view text);
// Counts outside double quotes: tab if any, else ';' if more than ',', else ',' if any.
Delimiter guess_line_delimiter(std::string_view line);
// The cells of the first record of `line`; none when it has none.
std::vector<std::string> split_first_record(std::string_view line, char delimiter);
// The delimiter whose most common field count (of at least 2) covers the most sample records.
Delimiter vote_table_delimiter(std::string_view text);
// A delimiter only when at least 9 in 10 sample records share one field count of 2 or more,
// and no sample line looks like a word-list line.
Delimiter detect_table_delimiter(std::string_view text);

}  // namespace mt::services::vocab_import
