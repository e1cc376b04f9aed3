#pragma once
// A statement's rows written as one JSON array while they are read, for the long lists whose
// replies are never held as records.

#include "services/database/database_error.h"
#include "services/database/statement.h"

#include <expected>
#include <string>

namespace mt::services {

// Appends "[", each row as `write(out, read(statement))`, "," between them, and "]". `read` gives
// an expected value; the first row it refuses ends the walk with its error (`out` then holds a
// partial text).
template <class Read, class Write>
std::expected<void, DatabaseError> append_rows_json(Statement& statement, std::string& out,
                                                    Read&& read, Write&& write) {
    out += '[';
    for (bool first = true;; first = false) {
        auto stepped = statement.step();
        if (!stepped) return std::unexpected(stepped.error());
        if (!*stepped) break;
        auto row = read(statement);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!first) out += ',';
        write(out, *row);
    }
    out += ']';
    return {};
}

}  // namespace mt::services
