/*
 * Gives database tests their surroundings: a scratch folder, an opened database in it, SQL
 * helpers, a forked child and a SQLite clock that stands still. DatabaseTest opens its file in the
 * constructor and hands exec and rows on to the free functions, which take any Database. The
 * pinned clock needs two steps in order: pin_sqlite_clock registers the VFS, then a database is
 * opened by the URI from pinned_clock_uri. The pinned moment is one value shared by the whole
 * process.
 */
#include "database_test_support.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace mt::services::testing {

TempFolder::TempFolder() {
    // Memory-backed when the machine has it: the open sequence syncs the file many times.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "mt-db-XXXXXX").string();
    // mkdtemp writes the final name over the six X in place, so the buffer must be writable and
    // pattern holds the real path afterwards.
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
    // Reachable by the unprivileged child of the permission tests.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken permissions away, and remove_all needs them to list and delete. The
    // error_code overloads keep file errors from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

DatabaseTest::DatabaseTest() {
    auto opened = open_database_file(file().string(), false);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().text());
    if (opened) database_ = std::move(*opened);
}

void DatabaseTest::exec(const std::string& sql) { execute_sql(*database_, sql); }

std::vector<std::string> DatabaseTest::rows(const std::string& sql) {
    return query_rows(*database_, sql);
}

std::int64_t DatabaseTest::integer(const std::string& sql) {
    auto value = database_->query_int64(sql);
    EXPECT_TRUE(value.has_value()) << sql << ": " << (value ? "" : value.error().text());
    // After a failure the test goes on with -1.
    return value.value_or(-1);
}

void execute_sql(Database& database, const std::string& sql) {
    auto result = database.execute_batch(sql.c_str());
    // ASSERT leaves only this function; the calling test carries on after the recorded failure.
    ASSERT_TRUE(result.has_value()) << sql << ": " << result.error().text();
}

std::vector<std::string> query_rows(Database& database, const std::string& sql) {
    std::vector<std::string> result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database.handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(database.handle());
        return result;
    }
    // Each column is shown as its SQL literal, so NULL, 1 and '1' stay apart.
    sqlite3_stmt* quote = nullptr;
    sqlite3_prepare_v2(database.handle(), "SELECT quote(?1)", -1, &quote, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (i > 0) row += '|';
            sqlite3_bind_value(quote, 1, sqlite3_column_value(statement, i));
            sqlite3_step(quote);
            row += reinterpret_cast<const char*>(sqlite3_column_text(quote, 0));
            // SQLite refuses a new binding on a statement that has been stepped and not reset. A
            // row of NULL, 1 and '1' comes out as NULL|1|'1'.
            sqlite3_reset(quote);
        }
        result.push_back(std::move(row));
    }
    sqlite3_finalize(quote);
    sqlite3_finalize(statement);
    return result;
}

std::string capture_log(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
}

int run_in_child(const std::function<int()>& body) {
    const pid_t child = fork();
    // _exit skips the exit handlers and static destructors that the child copied from the test
    // process.
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by signal 9 gives 137, as in a shell. An exit code keeps only its low 8 bits.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second) {
    std::tm civil{};
    // tm counts years from 1900 and months from 0: March 2025 is 125 and 2.
    civil.tm_year = year - 1900;
    civil.tm_mon = month - 1;
    civil.tm_mday = day;
    civil.tm_hour = hour;
    civil.tm_min = minute;
    civil.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies.
    civil.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&civil));
}

namespace {

// Unix milliseconds of the pinned moment.
std::atomic<std::int64_t> pinned_unix_ms{0};

// Julian day number of the Unix epoch, in milliseconds, as SQLite counts time.
constexpr sqlite3_int64 kUnixEpochJulianMs = 210866760000000LL;

int pinned_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
    *now = kUnixEpochJulianMs + pinned_unix_ms.load();
    return SQLITE_OK;
}

// The same moment in days, as a double. A pinned moment of 0 gives 2440587.5.
int pinned_current_time(sqlite3_vfs* vfs, double* now) {
    sqlite3_int64 ms = 0;
    pinned_current_time_int64(vfs, &ms);
    *now = static_cast<double>(ms) / 86400000.0;
    return SQLITE_OK;
}

}  // namespace

void pin_sqlite_clock(std::chrono::system_clock::time_point moment) {
    // Stored on every call, outside the one-time set-up below, so a later call also moves the
    // clock of databases already open.
    pinned_unix_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    // A copy of the default VFS, so files work as usual and only the clock differs. It is static
    // because SQLite keeps the pointer after registration.
    static sqlite3_vfs pinned = [] {
        sqlite3_vfs copy = *sqlite3_vfs_find(nullptr);
        copy.zName = "pinned-clock";
        copy.xCurrentTime = pinned_current_time;
        copy.xCurrentTimeInt64 = pinned_current_time_int64;
        return copy;
    }();
    // Not made the default, so databases opened without the URI keep the real clock.
    static const int registered = sqlite3_vfs_register(&pinned, /*makeDflt=*/0);
    (void)registered;
}

std::string pinned_clock_uri(const std::filesystem::path& file) {
    return "file:" + file.string() + "?vfs=pinned-clock";
}

}  // namespace mt::services::testing
