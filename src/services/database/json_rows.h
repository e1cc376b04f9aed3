#pragma once
// A statement's rows written as one JSON array while they are read, for the long lists whose
// replies are never held as records.

#include "services/database/database_error.h"
#include "services/database/statement.h"

#include <cstddef>
#include <expected>
#include <string>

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
}

// Appends "[", each row as `write(out, read(statement))`, "," between them, and "]". `read` gives
// an expected value; the first row it refuses ends the walk with its error (`out` then holds a
// partial text). `expected_rows`, when the caller knows about how many rows there are, is used
// to make the text's room once.
template <class Read, class Write>
std::expected<void, DatabaseError> append_rows_json(Statement& statement, std::string& out,
                                                    Read&& read, Write&& write,
                                                    std::size_t expected_rows = 0) {
    const std::size_t start = out.size();
    out += '[';
    for (std::size_t written = 0;; ++written) {
        auto stepped = statement.step();
        if (!stepped) return std::unexpected(stepped.error());
        if (!*stepped) break;
        auto row = read(statement);
        if (!row) return std::unexpected(std::move(row.error()));
        if (written > 0) out += ',';
        make_room_for_rows(out, start, written, expected_rows);
        write(out, *row);
    }
    out += ']';
    return {};
}

}  // namespace mt::services
