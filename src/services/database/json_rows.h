#pragma once
// A statement's rows written as one JSON array while they are read, for the long lists whose
// replies are never held as records.

#include "platform/posix/allocator_memory.h"
#include "services/database/database_error.h"
#include "base/json_text.h"
#include "services/database/statement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace mt::services {

// Room for the rest of a list of `expected_rows` rows of which `written` are in `out` (from
// `start` on), made when the text is about to outgrow its room: at the size per row so far and a
// quarter more. A long text is then neither copied as it grows nor held twice while it is; the
// room a large block has beyond what is written is never touched, so a guess that is too high
// costs no memory in use, and one that is too low only lets the text grow as it would have.
inline void make_room_for_rows(std::string& out, std::size_t start, std::size_t written,
                               std::size_t expected_rows) {
    constexpr std::size_t kSampleRows = 64;
    if (written < kSampleRows || written >= expected_rows) return;
    if (out.size() + out.size() / 8 < out.capacity()) return;
    const std::size_t per_row = (out.size() - start) / written + 1;
    out.reserve(out.size() + (expected_rows - written) * per_row * 5 / 4 + 2);
    platform::prefer_large_pages(out.data() + out.size(), out.capacity() - out.size());
}

// Where a long list's text may go while it is written: `send` takes the text in `out` each time
// a row has brought it to `piece_bytes`, so that the front of the list can leave before its last
// row is read; `out` then goes on from empty. Unset: all of the text stays in `out`.
struct TextPieces {
    std::function<void(std::string piece)> send;
    std::size_t piece_bytes = std::size_t{1} << 20;
};

// Appends "[", each row as `write(out, read(statement))`, "," between them, and "]". `read` gives
// an expected value; the first row it refuses ends the walk with its error (`out` then holds a
// partial text). `expected_rows`, when the caller knows about how many rows there are, is used
// to make the text's room once; with `pieces`, each piece has its room made once instead.
template <class Read, class Write>
std::expected<void, DatabaseError> append_rows_json(Statement& statement, std::string& out,
                                                    Read&& read, Write&& write,
                                                    std::size_t expected_rows = 0,
                                                    const TextPieces& pieces = {}) {
    const std::size_t start = out.size();
    out += '[';
    for (std::size_t written = 0;; ++written) {
        auto stepped = statement.step();
        if (!stepped) return std::unexpected(stepped.error());
        if (!*stepped) break;
        auto row = read(statement);
        if (!row) return std::unexpected(std::move(row.error()));
        if (written > 0) out += ',';
        if (!pieces.send) make_room_for_rows(out, start, written, expected_rows);
        write(out, *row);
        if (pieces.send && out.size() >= pieces.piece_bytes) {
            pieces.send(std::exchange(out, std::string()));
            out.reserve(pieces.piece_bytes + pieces.piece_bytes / 4);
        }
    }
    out += ']';
    return {};
}

// Reads a text column of the current row as a view into the row (valid until the next step).
inline std::expected<void, DatabaseError> read_text_view(const Statement& row, int column,
                                                         std::string_view& into) {
    auto text = row.text_view(column);
    if (!text) return std::unexpected(std::move(text.error()));
    into = *text;
    return {};
}

// A member of a row's object: its key text as written (`,"key":`), then a text read from the
// database (valid UTF-8).
inline void append_text_member(std::string& out, std::string_view key_text, std::string_view value) {
    out.append(key_text);
    base::append_valid_json_string(out, value);
}

// append_rows_json for a query whose number of rows has been counted beforehand; either failure
// is the error.
template <class Read, class Write>
std::expected<void, DatabaseError> append_counted_rows_json(
    const std::expected<std::int64_t, DatabaseError>& rows,
    std::expected<Statement, DatabaseError> statement, std::string& out, Read&& read,
    Write&& write, const TextPieces& pieces = {}) {
    if (!rows) return std::unexpected(rows.error());
    if (!statement) return std::unexpected(statement.error());
    return append_rows_json(*statement, out, read, write,
                            static_cast<std::size_t>(std::max<std::int64_t>(*rows, 0)), pieces);
}

}  // namespace mt::services
