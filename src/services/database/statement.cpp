/*
 * Owns one prepared SQLite statement: binds its parameters, steps it and reads its columns,
 * checking each value's storage class before SQLite could convert it. A failed SQLite call becomes
 * a DatabaseError made from the connection's last error, while a failed column check gets its own
 * message naming the column. The free functions at the end walk rows of text and stop alike at the
 * last row and at a failure; the caller's error slot tells the two apart.
 */
#include "services/database/statement.h"

#include "base/text/unicode_words.h"

#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

namespace mt::services {

namespace {

std::string_view storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_) {
    // Only one object may finalize the handle. The null left behind makes the other's destructor
    // do nothing, since sqlite3_finalize accepts null.
    other.statement_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old handle would leak if it were overwritten unfinalized. Without the self-check
        // above, this would destroy the handle about to be kept.
        sqlite3_finalize(statement_);
        connection_ = other.connection_;
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

DatabaseError last_database_error(sqlite3* connection) {
    // An extended code carries its primary code in the low byte, so masking catches the variants
    // too: SQLITE_READONLY_DBMOVED is 1032, and 1032 & 0xFF is 8, SQLITE_READONLY.
    const int code = sqlite3_extended_errcode(connection) & 0xFF;
    if (code == SQLITE_FULL) return DatabaseError::disk_full();
    if (code == SQLITE_READONLY) return DatabaseError::read_only();
    // The message describes the connection's latest call, so it must be fetched before anything
    // else runs on that connection.
    return DatabaseError::query(sqlite3_errmsg(connection));
}

DatabaseError Statement::error() const { return last_database_error(connection_); }

DatabaseError Statement::column_error(int column, std::string_view expected) const {
    // SQLite gives a null name when memory runs out, and a null must not reach the formatter.
    const char* name = sqlite3_column_name(statement_, column);
    return DatabaseError::query(
        fmt::format("column {} ({}) holds {} where {} is expected", column, name ? name : "?",
                    storage_class_name(sqlite3_column_type(statement_, column)), expected));
}

std::expected<void, DatabaseError> Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) return std::unexpected(error());
    return {};
}

std::expected<void, DatabaseError> Statement::bind(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) {
        return std::unexpected(error());
    }
    return {};
}

std::expected<void, DatabaseError> Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT has SQLite copy the bytes before returning, so the caller's text may be a
    // temporary.
    if (sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        return std::unexpected(error());
    }
    return {};
}

std::expected<void, DatabaseError> Statement::bind_unchanged(int index, std::string_view value) {
    // SQLITE_STATIC stores only the pointer, and later steps read through it. The binding lasts
    // until it is replaced or reset() clears it.
    if (sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_STATIC,
                            SQLITE_UTF8) != SQLITE_OK) {
        return std::unexpected(error());
    }
    return {};
}

std::expected<void, DatabaseError> Statement::bind_null(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) return std::unexpected(error());
    return {};
}

std::expected<bool, DatabaseError> Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Whatever is neither a row nor the end counts as a failure, SQLITE_BUSY included; nothing is
    // retried here.
    return std::unexpected(error());
}

// Rows the statement returns are stepped over and dropped, so one with a RETURNING clause also
// runs to its end.
std::expected<std::int64_t, DatabaseError> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
    }
    // The connection keeps this count for its latest INSERT, UPDATE or DELETE, so it is read
    // before another statement can run. Rows changed by triggers are not in it.
    return sqlite3_changes64(connection_);
}

void Statement::reset() noexcept {
    // The result repeats the failure of the last step, which step() has already reported.
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bindings. Clearing them makes a parameter left unbound in the next
    // run NULL instead of the previous run's value.
    sqlite3_clear_bindings(statement_);
}

std::expected<std::string, DatabaseError> Statement::text(int column) const {
    auto value = text_view(column);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::string(*value);
}

std::expected<std::string_view, DatabaseError> Statement::text_view(int column) const {
    // The class is checked before the text is fetched: sqlite3_column_text would turn an INTEGER
    // into text, and the type reported after such a conversion is undefined.
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) {
        return std::unexpected(column_error(column, "text"));
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    std::string_view value(bytes ? bytes : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    // SQLite stores text without checking its encoding, so malformed bytes can come back from a
    // TEXT value.
    if (!base::text::is_valid_utf8(value)) {
        return std::unexpected(
            DatabaseError::query(fmt::format("column {} ({}) holds text that is not valid UTF-8",
                                             column, sqlite3_column_name(statement_, column))));
    }
    return value;
}

std::expected<std::optional<std::string>, DatabaseError> Statement::optional_text(
    int column) const {
    // Only NULL becomes nothing; an INTEGER or a BLOB goes on to text() and fails there.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

std::expected<std::int64_t, DatabaseError> Statement::int64(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
        return std::unexpected(column_error(column, "an integer"));
    }
    return sqlite3_column_int64(statement_, column);
}

std::expected<std::int32_t, DatabaseError> Statement::int32(int column) const {
    auto value = int64(column);
    if (!value) return std::unexpected(value.error());
    // 2147483647 passes and 2147483648 fails, where sqlite3_column_int would silently keep the low
    // 32 bits.
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(DatabaseError::query(
            fmt::format("column {} ({}) holds {}, beyond the 32-bit range", column,
                        sqlite3_column_name(statement_, column), *value)));
    }
    return static_cast<std::int32_t>(*value);
}

std::expected<double, DatabaseError> Statement::real(int column) const {
    const int type = sqlite3_column_type(statement_, column);
    if (type == SQLITE_FLOAT) return sqlite3_column_double(statement_, column);
    // SQLite may hold a whole number as INTEGER, such as 3 in a column without REAL affinity.
    // Beyond 2^53 the conversion can round.
    if (type == SQLITE_INTEGER)
        return static_cast<double>(sqlite3_column_int64(statement_, column));
    return std::unexpected(column_error(column, "a number"));
}

std::expected<std::optional<double>, DatabaseError> Statement::optional_real(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return real(column);
}

std::expected<std::optional<std::int64_t>, DatabaseError> Statement::optional_int64(
    int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return int64(column);
}

namespace {

// Steps to the next row; false at the end or on failure (stored in `error`).
bool next_row(Statement& statement, std::optional<DatabaseError>& error) {
    auto row = statement.step();
    if (!row) error = row.error();
    // A failed step reads as false, so callers have a single test for both endings.
    return row.value_or(false);
}

std::optional<std::string> keep_text(std::expected<std::string, DatabaseError> value,
                                     std::optional<DatabaseError>& error) {
    if (!value) {
        // An error already stored wins, so the first failure is the one reported.
        if (!error) error = std::move(value.error());
        return std::nullopt;
    }
    return std::move(*value);
}

}  // namespace

std::optional<std::string> next_text_value(Statement& statement,
                                           std::optional<DatabaseError>& error) {
    if (!next_row(statement, error)) return std::nullopt;
    return keep_text(statement.text(0), error);
}

std::optional<std::pair<std::string, std::string>> next_text_pair(
    Statement& statement, std::optional<DatabaseError>& error) {
    if (!next_row(statement, error)) return std::nullopt;
    auto first = keep_text(statement.text(0), error);
    // Both columns are read before either is tested; if both are bad, the error of column 0 stays.
    auto second = keep_text(statement.text(1), error);
    if (!first || !second) return std::nullopt;
    return std::pair{std::move(*first), std::move(*second)};
}

std::expected<std::vector<std::string>, DatabaseError> collect_text_values(Statement& statement) {
    std::vector<std::string> values;
    std::optional<DatabaseError> error;
    while (auto value = next_text_value(statement, error)) values.push_back(std::move(*value));
    // The loop ends the same way after the last row and after a failure, so only the error slot
    // shows whether the list is complete.
    if (error) return std::unexpected(std::move(*error));
    return values;
}

std::expected<std::vector<std::pair<std::string, std::string>>, DatabaseError> collect_text_pairs(
    Statement& statement) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::optional<DatabaseError> error;
    while (auto pair = next_text_pair(statement, error)) pairs.push_back(std::move(*pair));
    // Pairs gathered before the failure are discarded, so a caller never takes a cut-off list for
    // a whole one.
    if (error) return std::unexpected(std::move(*error));
    return pairs;
}

}  // namespace mt::services
