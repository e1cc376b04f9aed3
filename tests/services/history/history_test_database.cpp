/*
 * Gives tests a database whose idea of the present is one atomic value. SQLite reads it through a
 * file system registered with its own time functions, and the database layer reads it through
 * pinned_now(), so both agree. Registration happens once per process, from whichever of
 * pin_clock() and open_test_database() comes first. Until pin_clock() is called the moment is the
 * Unix epoch.
 */
#include "history_test_database.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace mt::testing {
namespace {

constexpr const char* kPinnedVfsName = "mt-pinned-clock";
// Milliseconds from the start of the Julian day count to the Unix epoch.
constexpr std::int64_t kUnixEpochJulianMs = 210866760000000;

std::atomic<std::int64_t> pinned_unix_ms{0};

int pinned_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
    *now = kUnixEpochJulianMs + pinned_unix_ms.load();
    return SQLITE_OK;
}

// The same moment as a count of days: the epoch gives 210866760000000 / 86400000 = 2440587.5.
int pinned_time(sqlite3_vfs*, double* now) {
    *now = static_cast<double>(kUnixEpochJulianMs + pinned_unix_ms.load()) / 86400000.0;
    return SQLITE_OK;
}

// The default file system with only the clock replaced.
void register_pinned_vfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Static because SQLite keeps the pointer after registration. The copy needs its own name,
        // by which the database URI selects it; the 0 passed below leaves the default file system
        // as it was.
        static sqlite3_vfs pinned = *sqlite3_vfs_find(nullptr);
        pinned.zName = kPinnedVfsName;
        pinned.xCurrentTime = pinned_time;
        pinned.xCurrentTimeInt64 = pinned_time_int64;
        if (sqlite3_vfs_register(&pinned, 0) != SQLITE_OK) {
            throw std::runtime_error("could not register the pinned-clock file system");
        }
        // Changes the zone of the whole process, which both localtime_r() and SQLite's 'localtime'
        // go by.
        setenv("TZ", kTestTimeZone, 1);
        tzset();
    });
}

std::chrono::system_clock::time_point pinned_now() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(pinned_unix_ms.load()));
}

}  // namespace

void pin_clock(std::chrono::system_clock::time_point time) {
    register_pinned_vfs();
    pinned_unix_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point utc(std::string_view text) {
    std::tm parts{};
    const std::string copy(text);
    if (!strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) {
        throw std::invalid_argument("not a time: " + copy);
    }
    // timegm() reads the fields as UTC; mktime() would shift them by the test zone.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

std::shared_ptr<services::Database> open_test_database(const std::filesystem::path& folder) {
    register_pinned_vfs();
    const std::string uri =
        "file:" + (folder / "marrowtindle.db").string() + "?vfs=" + kPinnedVfsName;
    auto database = services::open_database_file(uri, false);
    if (!database) throw std::runtime_error(database.error().text());
    (*database)->set_clock(pinned_now);
    return *database;
}

services::TranscriptionRecord make_record(std::string id, std::string text, std::string created_at,
                                          double audio_length_secs, std::string target_app) {
    services::TranscriptionRecord record;
    record.id = std::move(id);
    record.text = std::move(text);
    record.source = "microphone";
    record.duration_ms = 1200;
    record.audio_length_secs = audio_length_secs;
    // Copied before created_at is moved from on the next line; the other order would read a
    // moved-from string.
    record.updated_at = created_at;
    record.created_at = std::move(created_at);
    record.target_app = std::move(target_app);
    return record;
}

nlohmann::ordered_json passed_through_value(const nlohmann::ordered_json& reply) {
    const auto text = platform::web::preserialized_json_text(reply);
    EXPECT_TRUE(text) << "the reply is not passed through as text: " << reply.dump();
    return text ? nlohmann::ordered_json::parse(*text) : nlohmann::ordered_json();
}

}  // namespace mt::testing
