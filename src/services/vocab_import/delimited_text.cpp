/*
 * Splits delimited text into records and judges from a sample whether a text is a table and by
 * which delimiter. DelimitedRecordParser is a state machine fed in pieces: feed builds the current
 * field in field_, end_cell moves on to the next cell, and a line feed outside quotes hands the
 * record to the callback. A last record without a line feed comes out in finish, so finish must
 * follow the last feed. The detection functions run the same parser over the sampled lines, once
 * per candidate delimiter, and compare how evenly the records divide into fields.
 */
#include "services/vocab_import/delimited_text.h"

#include "base/text/unicode.h"
#include "services/vocab_import/line_splitters.h"

#include <algorithm>
#include <array>
#include <map>

namespace mt::services::vocab_import {
namespace {

bool is_blank(std::string_view s) { return base::text::trim_white_space(s).empty(); }

// Calls `take(line)` for each line (split at line feeds, a carriage return before the line
// feed removed) that is not blank, until it has taken `most` or the text ends.
template <class Take>
void for_sample_lines(std::string_view whole, Take&& take) {
    std::size_t taken = 0;
    std::size_t start = 0;
    // `start` may equal the size, which makes one last empty line that is skipped as blank.
    // Without a further line feed `start` becomes size + 1 and the loop ends.
    while (start <= whole.size() && taken < kTableSampleLines) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string_view::npos) end = whole.size();
        std::string_view line = whole.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_blank(line)) continue;
        take(line);
        ++taken;
    }
}

struct FieldCountBest {
    std::size_t fields = 0;   // 0: no record of 2 or more fields
    std::size_t records = 0;
};

// The field count the most records have (equal: the larger count); with `at_least_two`, only
// counts of 2 or more take part.
FieldCountBest most_common_field_count(const std::vector<TableRow>& rows, bool at_least_two) {
    std::map<std::size_t, std::size_t> histogram;
    for (const auto& row : rows) ++histogram[row.cells.size()];
    FieldCountBest best;
    for (const auto& [fields, records] : histogram) {
        if (at_least_two && fields < 2) continue;
        // The map runs from small to large field counts, so ">=" lets the larger count win a tie:
        // with 3 records of 2 fields and 3 of 4 fields the result is 4. No rows, or none that
        // qualify, leave both values at 0.
        if (records >= best.records) best = {fields, records};
    }
    return best;
}

std::string joined(const std::vector<std::string_view>& lines) {
    std::string out;
    for (const auto line : lines) {
        if (!out.empty()) out.push_back('\n');
        out.append(line);
    }
    return out;
}

}  // namespace

DelimitedRecordParser::DelimitedRecordParser(char delimiter, std::function<void(TableRow&&)> take,
                                             std::size_t field_limit)
    : delimiter_(delimiter), take_(std::move(take)), field_limit_(field_limit) {}

void DelimitedRecordParser::append(std::string_view piece) {
    // Returning here also keeps the subtraction below from wrapping. Bytes past the limit are
    // dropped, but feed still follows quotes and line feeds, so record boundaries stay right.
    if (field_.size() >= field_limit_) return;
    field_.append(piece.substr(0, field_limit_ - field_.size()));
}

void DelimitedRecordParser::end_cell() {
    cells_.emplace_back(field_);
    field_.clear();
    started_ = false;
}

// A piece may end anywhere, even inside quotes or between two doubled quotes, because the whole
// state lives in the members. A blank line outside quotes yields a record with one empty cell.
void DelimitedRecordParser::feed(std::string_view s) {
    std::size_t i = 0;
    const auto is_special = [this](char c) {
        return c == '"' || c == delimiter_ || c == '\r' || c == '\n';
    };
    // in_quotes_ is still true while a quote is pending. A quote as the first character makes one
    // literal quote and the field goes on; any other character means the field's quotes had
    // closed, and it is then read by the loop as usual.
    if (quote_pending_ && !s.empty()) {
        // The quote that ended the last piece inside quotes: doubled, or the field's end.
        quote_pending_ = false;
        if (s[0] == '"') {
            append("\"");
            i = 1;
        } else {
            in_quotes_ = false;
        }
    }
    while (i < s.size()) {
        const char c = s[i];
        if (in_quotes_) {
            if (c == '"') {
                if (i + 1 == s.size()) {
                    // The next character is not here yet, so whether this quote is doubled or
                    // closes the field is left to the next call.
                    quote_pending_ = true;
                    ++i;
                } else if (s[i + 1] == '"') {
                    append("\"");
                    i += 2;
                } else {
                    in_quotes_ = false;  // the next character is read again outside quotes
                    ++i;
                }
                continue;
            }
            // The run up to the next quote, counting its line feeds.
            std::size_t end = s.find('"', i);
            if (end == std::string_view::npos) end = s.size();
            const std::string_view run = s.substr(i, end - i);
            // Line feeds inside quotes belong to the field but still advance line_, so later
            // records keep their true line numbers.
            line_ += static_cast<std::uint64_t>(std::count(run.begin(), run.end(), '\n'));
            append(run);
            i = end;
            continue;
        }
        ++i;
        // A quote opens a quoted field at the field's start or after nothing but blanks, which are
        // then discarded. Elsewhere it is an ordinary character: 5" keeps its quote.
        if (c == '"' && (!started_ || is_blank(field_))) {
            field_.clear();
            started_ = true;
            in_quotes_ = true;
        } else if (c == delimiter_) {
            end_cell();
        } else if (c == '\r') {
        } else if (c == '\n') {
            end_cell();
            take_({record_line_, std::move(cells_)});
            // The moved-from vector has no promised content, so it is cleared before the next
            // record uses it.
            cells_.clear();
            record_line_ = ++line_;
        } else {
            // The run of ordinary characters that starts here.
            std::size_t end = i;
            while (end < s.size() && !is_special(s[end])) ++end;
            // `i` is already past `c`, so the run starts at i - 1. That takes in `c` itself, even
            // when it is a quote in mid-field.
            append(s.substr(i - 1, end - i + 1));
            i = end;
            started_ = true;
        }
    }
}

void DelimitedRecordParser::finish() {
    quote_pending_ = false;
    in_quotes_ = false;
    // A text that ends in a line feed leaves nothing open and adds no record. After "a," the last
    // cell is empty but cells_ is not, so the record has 2 cells; a lone "" also counts, through
    // started_.
    if (started_ || !field_.empty() || !cells_.empty()) {
        cells_.push_back(std::move(field_));
        take_({record_line_, std::move(cells_)});
    }
    cells_.clear();
    field_.clear();
    started_ = false;
}

std::vector<TableRow> parse_delimited_text(std::string_view s, char delimiter) {
    std::vector<TableRow> rows;
    DelimitedRecordParser parser(delimiter, [&rows](TableRow&& row) { rows.push_back(std::move(row)); });
    parser.feed(s);
    parser.finish();
    return rows;
}

std::string_view first_content_line(std::string_view whole) {
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string_view::npos) end = whole.size();
        std::string_view line = whole.substr(start, end - start);
        start = end + 1;
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_blank(line)) return line;
    }
    return {};
}

Delimiter guess_line_delimiter(std::string_view line) {
    std::size_t tabs = 0;
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    bool quoted = false;
    for (const char c : line) {
        // A doubled quote flips the state twice and so changes nothing. In "a;b",c the semicolon
        // is quoted, which leaves one comma and makes the answer ','.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        tabs += c == '\t';
        commas += c == ',';
        semicolons += c == ';';
    }
    if (tabs > 0) return '\t';
    if (semicolons > commas) return ';';
    if (commas > 0) return ',';
    return std::nullopt;
}

std::vector<std::string> split_first_record(std::string_view line, char delimiter) {
    auto rows = parse_delimited_text(line, delimiter);
    if (rows.empty()) return {};
    return std::move(rows.front().cells);
}

Delimiter vote_table_delimiter(std::string_view whole) {
    std::vector<std::string_view> lines;
    for_sample_lines(whole, [&](std::string_view line) { lines.push_back(line); });
    const std::string sample = joined(lines);
    Delimiter winner;
    FieldCountBest winning;
    for (const char candidate : {'\t', ',', ';'}) {
        const FieldCountBest best = most_common_field_count(parse_delimited_text(sample, candidate), true);
        if (best.fields == 0) continue;
        // Both comparisons are strict, so on a full tie the earlier candidate stays: tab, then
        // comma, then semicolon. If every line reads a,b;c, both ',' and ';' give 2 fields per
        // record, and the comma wins.
        if (!winner || best.records > winning.records ||
            (best.records == winning.records && best.fields > winning.fields)) {
            winner = candidate;
            winning = best;
        }
    }
    return winner;
}

Delimiter detect_table_delimiter(std::string_view whole) {
    std::vector<std::string_view> lines;
    bool word_list_line = false;
    for_sample_lines(whole, [&](std::string_view line) {
        const std::string_view trimmed = base::text::trim_white_space(line);
        if (trimmed.find('\\') != std::string_view::npos || trimmed.starts_with('#') ||
            split_at_equals(trimmed)) {
            word_list_line = true;
        }
        lines.push_back(trimmed);
    });
    // A single line cannot show that a field count repeats, so at least 2 non-blank lines are
    // needed.
    if (lines.size() < 2 || word_list_line) return std::nullopt;
    const Delimiter delimiter = vote_table_delimiter(whole);
    if (!delimiter) return std::nullopt;
    const auto records = parse_delimited_text(joined(lines), *delimiter);
    // Records of one field take part this time, so a text that is mostly undivided lines is
    // refused even though the vote found a delimiter.
    const FieldCountBest best = most_common_field_count(records, false);
    // Whole-number form of the 9 in 10 rule: 18 matching records of 20 give 180 against 180 and
    // pass, 17 give 170 and fail.
    if (best.fields < 2 || best.records * 10 < 9 * records.size()) return std::nullopt;
    return delimiter;
}

}  // namespace mt::services::vocab_import
