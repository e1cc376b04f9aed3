#include "services/database/database.h"

#include "base/logging.h"
#include "base/text/utf8_text.h"
#include "services/database/history_figures.h"
#include "services/database/migrations.h"
#include "services/database/schema.h"
#include "services/database/search_rank_function.h"
#include "services/database/word_count_function.h"

#include <array>
#include <atomic>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

namespace mt::services {

namespace {

constexpr int kMaxStatementParameters = 32766;

constexpr int kBusyTimeoutMs = 5000;
// Each row written into a table with a trigger (the dictionary's version) keeps a statement
// journal; once it has spilled to a temporary file, a large import pays several file writes per
// row. Kept in memory, the journal costs a copy of the few pages a row touches.
constexpr const char* kStatementJournalPragma = "PRAGMA temp_store = MEMORY";
constexpr std::string_view kSetupLogTarget = "marrowtindle_lib";

// The first problem the check names is enough to tell what happened; it can be long.
constexpr std::size_t kMaxDamageReasonBytes = 200;
constexpr std::string_view kDamagedDatabase =
    "The database file {} is damaged ({}). Restore it from a backup, or move the file aside so "
    "that the program starts with a new database.";

constexpr std::array<std::string_view, 4> kNonHealthcareSuffixes = {".desktop", ".legal",
                                                                    ".finance", ".insurance"};

bool is_damage(int extended_code) {
    const int code = extended_code & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// SQLite's quick check (the structure of every page and index, without comparing the indexes to
// their tables, which takes far longer) before the first write, so that a damaged file is left as
// it is instead of being written further. A new, empty file passes.
std::expected<void, DatabaseError> check_not_damaged(sqlite3* connection,
                                                     const std::string& file) {
    const auto damaged = [&](std::string_view reason) {
        return DatabaseError::damaged(
            fmt::format(fmt::runtime(kDamagedDatabase), file,
                        base::truncate_bytes(reason, kMaxDamageReasonBytes)));
    };
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(statement);
    std::string verdict;
    if (code == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    const std::string message = sqlite3_errmsg(connection);
    sqlite3_finalize(statement);
    if (code == SQLITE_ROW) {
        if (verdict == "ok") return {};
        return std::unexpected(damaged(verdict));
    }
    const int failure = sqlite3_extended_errcode(connection);
    if (is_damage(failure)) return std::unexpected(damaged(message));
    // A file in write-ahead-log mode in a folder the program may not write cannot be read either.
    if ((failure & 0xFF) == SQLITE_READONLY) return std::unexpected(DatabaseError::read_only());
    return std::unexpected(DatabaseError::connection(message));
}

// SQLite counts every allocation of every connection under one lock of the whole process; with
// the reads on connections of their own, that lock became the writer's wait (a 20,000-term import
// beside 8 busy readers took 15 s instead of 2). Nothing here reads the counts. Set before SQLite
// starts, which the first connection does.
void stop_memory_counts() {
    static const bool stopped = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)stopped;
}

}  // namespace

std::expected<std::shared_ptr<Database>, DatabaseError> Database::connect(const std::string& file,
                                                                        Access access) {
    stop_memory_counts();
    sqlite3* connection = nullptr;
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int opened = sqlite3_open_v2(file.c_str(), &connection, flags, nullptr);
    if (opened != SQLITE_OK) {
        std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened);
        sqlite3_close(connection);
        return std::unexpected(DatabaseError::connection(std::move(message)));
    }
    auto database = std::make_shared<Database>(ConnectKey{}, connection);
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
    if (sqlite3_exec(connection, kStatementJournalPragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(DatabaseError::connection(sqlite3_errmsg(connection)));
    }
    // The parameter limit of SQLite's own default build, which the program is designed for
    // (one statement deletes at most this many history records); distributions raise it.
    sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxStatementParameters);
    if (register_word_count_function(connection) != SQLITE_OK ||
        register_search_rank_function(connection) != SQLITE_OK) {
        return std::unexpected(DatabaseError::connection(sqlite3_errmsg(connection)));
    }
    return database;
}

Database::Database(ConnectKey, sqlite3* connection) noexcept : connection_(connection) {
    static std::atomic<std::uint64_t> connections{0};
    serial_ = ++connections;
}

Database::~Database() { sqlite3_close_v2(connection_); }

std::int64_t Database::changes_made() const noexcept { return sqlite3_total_changes64(connection_); }

std::expected<Statement, DatabaseError> Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        return std::unexpected(DatabaseError::query(sqlite3_errmsg(connection_)));
    }
    return Statement(connection_, statement);
}

std::expected<void, DatabaseError> Database::execute_batch(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The statement's own message, where it gave one, says more than the connection's.
        auto error = last_database_error(connection_);
        if (message != nullptr && !error.is_plain_sentence()) error = DatabaseError::query(message);
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

std::expected<Transaction, DatabaseError> Transaction::begin(Database& database,
                                                             std::string_view begin_sql) {
    if (auto begun = database.execute(begin_sql); !begun) return std::unexpected(begun.error());
    return Transaction(&database);
}

Transaction::~Transaction() {
    if (database_ && !sqlite3_get_autocommit(database_->handle())) {
        (void)database_->execute_batch("ROLLBACK");
    }
}

bool Transaction::active() const noexcept {
    return database_ != nullptr && !sqlite3_get_autocommit(database_->handle());
}

std::expected<void, DatabaseError> Transaction::commit() {
    auto committed = database_->execute("COMMIT");
    if (!committed) return std::unexpected(committed.error());
    database_ = nullptr;
    return {};
}

bool use_write_ahead_log(Database& database) {
    auto mode = database.query_text_values("PRAGMA journal_mode = WAL");
    return mode && mode->size() == 1 && mode->front() == "wal";
}

std::filesystem::path database_file_in(const std::filesystem::path& data_folder) {
    return data_folder / kDatabaseFileName;
}

bool is_non_healthcare_identifier(std::string_view identifier) {
    for (auto suffix : kNonHealthcareSuffixes) {
        if (identifier.size() > suffix.size() && identifier.ends_with(suffix)) return true;
    }
    return false;
}

std::expected<std::shared_ptr<Database>, DatabaseError> open_database_file(
    const std::string& file, bool remove_legacy_medical) {
    auto database = Database::connect(file);
    if (!database) return database;
    Database& connection = **database;
    if (auto checked = check_not_damaged(connection.handle(), file); !checked) {
        return std::unexpected(checked.error());
    }
    // A read-only file or folder says so at the schema's first write, in the program's words.
    (void)use_write_ahead_log(connection);
    if (auto created = create_schema(connection); !created) {
        return std::unexpected(created.error());
    }
    if (auto numbered = migrate_audit_seq(connection); !numbered) {
        return std::unexpected(numbered.error());
    }
    if (auto named = migrate_spoken_names(connection); !named) {
        return std::unexpected(named.error());
    }
    log::info(kDatabaseLogTarget, "Database initialized");
    migrate_learned_targets(connection);
    migrate_fts_rebuild(connection);
    migrate_history_figures(connection);
    if (remove_legacy_medical) remove_legacy_medical_shortcuts(connection);
    return database;
}

std::expected<void, std::string> open_database(const std::filesystem::path& data_folder,
                                               std::timed_mutex& slot_mutex,
                                               std::shared_ptr<Database>& slot, bool on_demand) {
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error) return std::unexpected("Failed to create app data dir: " + error.message());
    // The folder's name is the application identifier, whose last part names the edition.
    const std::filesystem::path identifier = data_folder.filename().empty()
                                                 ? data_folder.parent_path().filename()
                                                 : data_folder.filename();
    const bool remove_legacy_medical = is_non_healthcare_identifier(identifier.string());
    const std::filesystem::path file = database_file_in(data_folder);

    std::lock_guard lock(slot_mutex);
    if (slot) return {};
    log::info(kDatabaseLogTarget, "Opening database at {}", file.string());
    auto database = open_database_file(file.string(), remove_legacy_medical);
    if (!database) {
        if (database.error().kind == DatabaseErrorKind::Damaged) {
            log::error(kDatabaseLogTarget, "{}", database.error().message);
            return std::unexpected(database.error().message);
        }
        return std::unexpected("Failed to initialize database: " + database.error().text());
    }
    if (on_demand) {
        log::warn(kSetupLogTarget,
                  "[SETUP] Database was missing at runtime; initializing on demand at {}",
                  file.string());
    }
    slot = std::move(*database);
    return {};
}

}  // namespace mt::services
