#pragma once
// The session markers earlier launches left in the log folder: "session.<edition>.<pid>.marker"
// with "pid=", "version=" and "started_unix=" lines. A marker whose launch has ended (and that
// is not this launch's own) tells of a launch that did not exit cleanly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

struct RunMarker {
    std::string version;  // "unknown" when the marker does not name it
    std::uint64_t started_unix = 0;
};

using ProcessRunningTest = std::function<bool(std::uint32_t pid)>;

// The next marker of the listing left behind by a launch that no longer runs; none when the
// listing is exhausted. Unreadable entries and files are skipped.
std::optional<RunMarker> next_run_marker(std::filesystem::directory_iterator& listing,
                                         std::string_view prefix, std::uint32_t own_pid,
                                         const ProcessRunningTest& is_running);

}  // namespace mt::services
