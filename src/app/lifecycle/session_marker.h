#pragma once
// The session marker "session.<edition>.<pid>.marker" in the log folder: written at start,
// removed at a clean exit. A marker whose process is gone means that run ended without a clean
// exit; the next start of the same edition records it in "crash.log" and leaves a notice for
// the main window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mt::app {

std::filesystem::path session_marker_path(const std::filesystem::path& log_folder,
                                          std::string_view edition, std::uint32_t pid);

// Writes "pid=", "version=" and "started_unix=" lines, replacing any marker of that name;
// errors ignored.
void write_session_marker(const std::filesystem::path& log_folder, std::string_view edition,
                          std::string_view version, std::uint32_t pid, std::uint64_t started_unix);

// Deletes this run's marker when the start-up wrote one; errors ignored.
void remove_session_marker();
// Writes this run's marker again (an end that was called off); nothing when the start-up
// wrote none.
void restore_session_marker();

// The earlier run of this edition that ended without a clean exit.
struct PreviousLaunch {
    std::string version;
    std::uint64_t started_unix = 0;
};

struct SessionMarkerScan {
    std::filesystem::path log_folder;
    std::string edition;
    std::uint32_t pid = 0;
    std::uint64_t now_unix = 0;
    std::function<bool(std::uint32_t)> process_alive;
};

// Turns the stale markers of the edition into one crash-log record and one notice (the latest
// start wins), deletes them, and writes this run's marker. Markers without a readable "pid="
// line are left alone.
std::optional<PreviousLaunch> check_and_write_session_marker(const SessionMarkerScan& scan);

// The start-up duty: the scan above for this process, then remembers the marker for the exit
// and warns in the log. Does nothing without a log folder.
void setup_session_marker(const std::optional<std::filesystem::path>& log_folder);

}  // namespace mt::app
