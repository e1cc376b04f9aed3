#pragma once
// Small helpers for reading statement rows into records.

#include "services/database/database.h"

#include <expected>
#include <string_view>
#include <utility>

namespace mt::services {

// Prepares `sql`, binds ?1, ?2, … to `args`, steps to the first row and reads it with
// `read(const Statement&)`, which returns an expected value. No row at all is the database
// layer's "Query returned no rows".
template <class Read, class... Args>
auto query_single_row(Database& database, std::string_view sql, Read&& read, const Args&... args)
    -> decltype(read(std::declval<const Statement&>())) {
    auto statement = database.query(sql, args...);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DatabaseError::query("Query returned no rows"));
    return read(*statement);
}

// Reads one row into a record with `fill(RowReader&)`; the first column that cannot be read
// fails the row.
template <class Fill>
auto read_record(const Statement& row, Fill&& fill)
    -> std::expected<decltype(fill(std::declval<RowReader&>())), DatabaseError> {
    RowReader read(row);
    auto record = fill(read);
    if (read.error()) return std::unexpected(*read.error());
    return record;
}

}  // namespace mt::services
