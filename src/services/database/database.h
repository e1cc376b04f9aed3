#pragma once
// The connection to the edition's database file and how it is opened. The one connection that
// writes is held under the application state's database lock for a user's whole statement
// sequence; commands that only read use connections of their own (ReadConnections). No
// connection has a SQLite mutex.

#include "services/database/database_error.h"
#include "services/database/statement.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace mt::services {

// What a command answers when the database slot is still empty.
inline constexpr std::string_view kDatabaseNotInitialized = "Database not initialized";

inline constexpr std::string_view kDatabaseFileName = "marrowtindle.db";
inline constexpr std::string_view kDatabaseLogTarget = "marrowtindle_lib::services::database";

class Database {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    enum class Access { ReadWrite, ReadOnly };

    // Opens `file`, a path or a "file:" URI, with the program's connection settings and the
    // mt_word_count function: to read and write (creating a missing file), or only to read a file
    // that is there. Runs no schema step.
    static std::expected<std::shared_ptr<Database>, DatabaseError> connect(const std::string& file,
                                                                           Access access = Access::ReadWrite);

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    std::expected<Statement, DatabaseError> prepare(std::string_view sql);

    // Prepares `sql` and binds ?1, ?2, … to `args`.
    template <class... Args>
    std::expected<Statement, DatabaseError> query(std::string_view sql, const Args&... args);

    // Runs one statement to its end; the number of rows it changed.
    template <class... Args>
    std::expected<std::int64_t, DatabaseError> execute(std::string_view sql, const Args&... args);

    // Every row of `sql` (parameters `args`) through `map` (const Statement& ->
    // expected<Record>); no partial list on failure.
    template <class Record, class Map, class... Args>
    std::expected<std::vector<Record>, DatabaseError> query_records(std::string_view sql, Map&& map,
                                                                    const Args&... args);

    // Column 0 (or columns 0 and 1) of every row as text; a NULL or non-text value fails.
    template <class... Args>
    std::expected<std::vector<std::string>, DatabaseError> query_text_values(std::string_view sql,
                                                                             const Args&... args);
    template <class... Args>
    std::expected<std::vector<std::pair<std::string, std::string>>, DatabaseError> query_text_pairs(
        std::string_view sql, const Args&... args);

    // The single integer of a statement's single row.
    template <class... Args>
    std::expected<std::int64_t, DatabaseError> query_int64(std::string_view sql,
                                                           const Args&... args);

    // Runs statements one after the other in autocommit mode, the first failure ending the
    // batch. Only for fixed SQL: no parameters.
    std::expected<void, DatabaseError> execute_batch(const char* sql);

    // The moment "now" for every time the layer writes and for "today". Tests pin it.
    std::chrono::system_clock::time_point now() const { return clock_(); }
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    sqlite3* handle() const noexcept { return connection_; }

    // A number no other connection of this process has had, so that a later connection at the
    // same address is not taken for this one.
    std::uint64_t serial() const noexcept { return serial_; }
    // The rows this connection's INSERT, UPDATE and DELETE statements have changed since it
    // opened, their triggers' rows included.
    std::int64_t changes_made() const noexcept;

    // Only connect() makes connections.
    class ConnectKey {
        friend class Database;
        ConnectKey() = default;
    };
    Database(ConnectKey, sqlite3* connection) noexcept;

  private:
    sqlite3* connection_;
    std::uint64_t serial_;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

// A transaction that rolls back unless committed (also when the COMMIT itself fails).
class Transaction {
  public:
    static std::expected<Transaction, DatabaseError> begin(
        Database& database, std::string_view begin_sql = "BEGIN DEFERRED");
    Transaction(Transaction&& other) noexcept : database_(other.database_) {
        other.database_ = nullptr;
    }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    std::expected<void, DatabaseError> commit();

    // False once SQLite itself has rolled the transaction back (a full disk, an I/O error):
    // what runs after that would commit statement by statement.
    bool active() const noexcept;

  private:
    explicit Transaction(Database* database) noexcept : database_(database) {}
    Database* database_;
};

// Opens `file` and brings it up to date: the whole schema, the structural migrations and the
// one-time migrations; the legacy medical shortcut clean-up runs only when asked. The file is put
// into write-ahead-log mode where it can be. A damaged file
// is refused before anything is written to it (DatabaseErrorKind::Damaged, with the sentence
// that names the file and what to do).
std::expected<std::shared_ptr<Database>, DatabaseError> open_database_file(
    const std::string& file, bool remove_legacy_medical_shortcuts);

// Puts the file into write-ahead-log mode, so that connections that only read never wait for the
// writer (see ReadConnections); false when it cannot have it (a database in memory, a file or
// folder the program may not write), which leaves the file as it was.
bool use_write_ahead_log(Database& database);

// The database file of the data folder (the data folder joined with the application identifier).
std::filesystem::path database_file_in(const std::filesystem::path& data_folder);

// True when the data folder's identifier (its last name) names an edition other than
// healthcare: ".desktop", ".legal", ".finance" or ".insurance" at its end.
bool is_non_healthcare_identifier(std::string_view identifier);

// Fills `slot` with the open, fully migrated connection of "marrowtindle.db" in `data_folder`
// (the data folder joined with the application identifier), creating the folder. Holds
// `slot_mutex` from the check of the slot to its filling, so no command sees a half-migrated
// database; a filled slot is left as it is. The error is the text the set-up shows.
std::expected<void, std::string> open_database(const std::filesystem::path& data_folder,
                                               std::timed_mutex& slot_mutex,
                                               std::shared_ptr<Database>& slot, bool on_demand);

template <class... Args>
std::expected<Statement, DatabaseError> Database::query(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    if (!statement) return statement;
    if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(bound.error());
    return statement;
}

template <class... Args>
std::expected<std::int64_t, DatabaseError> Database::execute(std::string_view sql,
                                                             const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return std::unexpected(statement.error());
    return statement->run();
}

template <class Record, class Map, class... Args>
std::expected<std::vector<Record>, DatabaseError> Database::query_records(std::string_view sql,
                                                                          Map&& map,
                                                                          const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<Record>(*statement, std::forward<Map>(map));
}

template <class... Args>
std::expected<std::vector<std::string>, DatabaseError> Database::query_text_values(
    std::string_view sql, const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return std::unexpected(statement.error());
    return collect_text_values(*statement);
}

template <class... Args>
std::expected<std::vector<std::pair<std::string, std::string>>, DatabaseError>
Database::query_text_pairs(std::string_view sql, const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return std::unexpected(statement.error());
    return collect_text_pairs(*statement);
}

template <class... Args>
std::expected<std::int64_t, DatabaseError> Database::query_int64(std::string_view sql,
                                                                 const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DatabaseError::query("Query returned no rows"));
    return statement->int64(0);
}

}  // namespace mt::services
