#pragma once
// The crash history "crash.log" in the log folder and the temporary crash file
// "marrowtindle-crash.log": records of panics, start-up errors and unclean exits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kCrashLogFileName = "crash.log";
inline constexpr std::string_view kTemporaryCrashLogFileName = "marrowtindle-crash.log";
// Above this size the history is cut to the records that start within its last
// kCrashLogKeptBytes bytes before the next record is appended.
inline constexpr std::int64_t kCrashLogBudgetBytes = 98'304;
inline constexpr std::int64_t kCrashLogKeptBytes = 49'152;

struct CrashLogEntry {
    std::string header;  // one line "=== ... ==="
    std::string body;
};

// Appends one record to "crash.log" in `log_folder`, creating the folder; every failure is
// swallowed, because the callers are dying or cannot start.
void append_crash_log(const std::filesystem::path& log_folder, const CrashLogEntry& entry);

// The same on an already built file path; async-signal-safe. Never through a symbolic link.
// True when the whole record was written; otherwise the error number goes to `error` (ELOOP
// for a link, 0 when a write failed after the open).
bool append_crash_record(const char* crash_log_file, std::string_view header, std::string_view body,
                         int* error = nullptr) noexcept;

// Replaces the file with header, line feed, body, line feed; async-signal-safe, errors ignored.
// The file lies in a folder every user can write to: a link, or a file that is not this user's
// own, is left alone and nothing is written.
// True when the whole record was written.
bool replace_crash_file(const char* path, std::string_view header, std::string_view body) noexcept;

// "marrowtindle-crash.log" in TEMP, else TMPDIR, else "/tmp", joined with "/".
std::string crash_log_path();

// The instant in the local time zone as RFC 3339 with the local offset, fractional seconds only
// when the time has them; none when it cannot be shown as a date.
std::optional<std::string> crash_log_time_text(std::chrono::system_clock::time_point utc);
std::optional<std::string> crash_log_time_text(std::int64_t unix_seconds,
                                               std::uint32_t nanoseconds = 0);

}  // namespace mt::services
