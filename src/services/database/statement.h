#pragma once
// A prepared statement with positional parameters and strict column readers: a text column must
// hold TEXT in valid UTF-8 and an integer column an INTEGER, so a stored NULL where a reader
// expects a value fails the query instead of turning into an empty value.

#include "services/database/database_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mt::services {

// The connection's last failure: a full disk as such, anything else with SQLite's text.
DatabaseError last_database_error(sqlite3* connection);

class Statement {
  public:
    Statement(sqlite3* connection, sqlite3_stmt* statement) noexcept
        : connection_(connection), statement_(statement) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as "?1" in the SQL.
    std::expected<void, DatabaseError> bind(int index, std::int64_t value);
    std::expected<void, DatabaseError> bind(int index, double value);
    std::expected<void, DatabaseError> bind(int index, std::string_view value);
    std::expected<void, DatabaseError> bind_null(int index);
    // Text that stays alive and unchanged until the statement is next reset: bound without a
    // copy, for a statement run once per row of a long list.
    std::expected<void, DatabaseError> bind_unchanged(int index, std::string_view value);

    // Binds ?1, ?2, … in order. Integers and bools bind as INTEGER, floating values as REAL,
    // texts as TEXT, std::nullopt as NULL.
    template <class... Args>
    std::expected<void, DatabaseError> bind_all(const Args&... args);

    // True when a row is ready, false at the end of the rows.
    std::expected<bool, DatabaseError> step();
    // Steps to the end; the number of rows the statement changed.
    std::expected<std::int64_t, DatabaseError> run();
    // Makes the statement ready to run again with new parameters.
    void reset() noexcept;

    std::expected<std::string, DatabaseError> text(int column) const;
    // The same text in the statement's own storage, valid until the next step or reset.
    std::expected<std::string_view, DatabaseError> text_view(int column) const;
    // NULL reads as nothing; any other class but TEXT fails.
    std::expected<std::optional<std::string>, DatabaseError> optional_text(int column) const;
    std::expected<std::int64_t, DatabaseError> int64(int column) const;
    // An INTEGER that must fit in 32 bits.
    std::expected<std::int32_t, DatabaseError> int32(int column) const;
    // REAL, or INTEGER taken as its float value.
    std::expected<double, DatabaseError> real(int column) const;
    std::expected<std::optional<double>, DatabaseError> optional_real(int column) const;
    std::expected<std::optional<std::int64_t>, DatabaseError> optional_int64(int column) const;

  private:
    template <class T>
    std::expected<void, DatabaseError> bind_one(int index, const T& value);
    DatabaseError error() const;
    DatabaseError column_error(int column, std::string_view expected) const;

    sqlite3* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

template <class T>
std::expected<void, DatabaseError> Statement::bind_one(int index, const T& value) {
    if constexpr (std::is_same_v<T, std::nullopt_t>) {
        return bind_null(index);
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
        return bind(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return bind(index, static_cast<double>(value));
    } else {
        return bind(index, std::string_view(value));
    }
}

template <class... Args>
std::expected<void, DatabaseError> Statement::bind_all(const Args&... args) {
    std::expected<void, DatabaseError> result;
    int index = 0;
    ((result.has_value() ? (void)(result = bind_one(++index, args)) : (void)0), ...);
    return result;
}

// Reads the columns of one row, keeping the first failure: a mapper reads every field it needs
// and checks `error` once at the end.
class RowReader {
  public:
    explicit RowReader(const Statement& row) noexcept : row_(row) {}

    std::string text(int column) { return read(row_.text(column)); }
    std::int64_t int64(int column) { return read(row_.int64(column)); }
    std::int32_t int32(int column) { return read(row_.int32(column)); }
    double real(int column) { return read(row_.real(column)); }
    std::optional<std::string> optional_text(int column) {
        return read(row_.optional_text(column));
    }
    std::optional<double> optional_real(int column) { return read(row_.optional_real(column)); }
    std::optional<std::int64_t> optional_int64(int column) {
        return read(row_.optional_int64(column));
    }

    const std::optional<DatabaseError>& error() const noexcept { return error_; }

  private:
    template <class T>
    T read(std::expected<T, DatabaseError> value) {
        if (value) return std::move(*value);
        if (!error_) error_ = std::move(value.error());
        return T{};
    }

    const Statement& row_;
    std::optional<DatabaseError> error_;
};

// One-column walk over text rows. At the end of the rows, or at the first failure (stored in
// `error`), it yields nothing; a NULL or a non-text value is such a failure.
std::optional<std::string> next_text_value(Statement& statement,
                                           std::optional<DatabaseError>& error);

// The same for two text columns.
std::optional<std::pair<std::string, std::string>> next_text_pair(
    Statement& statement, std::optional<DatabaseError>& error);

// Collects the rows of a running statement through `map` (Statement -> expected<Record>); the
// first failure ends the walk and no partial list is returned. `expected_rows` is room made
// beforehand, for a long list whose length the caller knows.
template <class Record, class Map>
std::expected<std::vector<Record>, DatabaseError> collect_rows(Statement& statement, Map&& map,
                                                               std::size_t expected_rows = 0) {
    std::vector<Record> records;
    records.reserve(expected_rows);
    for (;;) {
        auto row = statement.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return records;
        auto record = map(statement);
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
}

// Every row's column 0 (or columns 0 and 1) as text, through next_text_value (next_text_pair).
std::expected<std::vector<std::string>, DatabaseError> collect_text_values(Statement& statement);
std::expected<std::vector<std::pair<std::string, std::string>>, DatabaseError> collect_text_pairs(
    Statement& statement);

}  // namespace mt::services
