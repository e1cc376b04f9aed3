#pragma once
// Helpers for the database tests: a temporary folder, a fresh database file in it, plain SQL on
// the side of the code under test, and a captured log.

#include "services/database/database.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mt::services::testing {

// A folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A folder with a fresh, fully opened database, for tests of the queries.
class DatabaseTest : public ::testing::Test {
  public:
    DatabaseTest();
    std::filesystem::path file() const { return folder_.path() / "marrowtindle.db"; }
    Database& db() { return *database_; }

    // Runs fixed test SQL; fails the test on error.
    void exec(const std::string& sql);
    // Every row of `sql` with its columns as SQL literals (quote()), joined by "|".
    std::vector<std::string> rows(const std::string& sql);
    std::int64_t integer(const std::string& sql);

    TempFolder folder_;
    std::shared_ptr<Database> database_;
};

// Every row of `sql` on `database`, columns as SQL literals joined by "|".
std::vector<std::string> query_rows(Database& database, const std::string& sql);
void execute_sql(Database& database, const std::string& sql);

// The text written to standard error (where the default log backend writes) while `run` runs.
std::string capture_log(const std::function<void()>& run);

// Runs `body` in a forked child and returns its exit code; the child exits with body's result.
int run_in_child(const std::function<int()>& body);

// A moment given as local civil time in the current TZ.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second = 0);

// Registers (once) the VFS "pinned-clock", whose clock reads `pin_sqlite_clock`'s moment, so
// SQLite's 'now' can be fixed by opening "file:…?vfs=pinned-clock".
void pin_sqlite_clock(std::chrono::system_clock::time_point moment);
std::string pinned_clock_uri(const std::filesystem::path& file);

}  // namespace mt::services::testing
