/*
 * Walks a directory listing and returns, one per call, the marker files whose process no longer
 * runs. The listing is the only position kept between calls, so the caller passes the same
 * iterator again until nullopt comes back. An entry that fails the name, read or process test is
 * passed over without ending the walk.
 */
#include "services/support/run_markers.h"

#include "base/text/unicode.h"
#include "platform/posix/whole_file.h"
#include "services/support/unclean_exit_notice.h"
#include "services/text/key_value_lines.h"
#include "base/text/unicode.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace mt::services {

namespace {

constexpr std::string_view kMarkerSuffix = ".marker";

// Invalid UTF-8 counts as unreadable, so the line parsing below works on valid text only.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = platform::read_whole_file(path);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// A marker of a launch still running (this one or another copy) is not left behind.
bool belongs_to_running_launch(std::string_view content, std::uint32_t own_pid,
                               const ProcessRunningTest& is_running) {
    const auto pid_text = services::text::first_line_value(content, "pid=");
    // Without a readable pid nothing ties the marker to a live process, so it counts as left
    // behind.
    if (!pid_text) return false;
    const auto pid = parse_unsigned_decimal(*pid_text);
    // The range test must come before the cast, which would turn 4294967297 into pid 1.
    if (!pid || *pid > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto id = static_cast<std::uint32_t>(*pid);
    return id == own_pid || is_running(id);
}

}  // namespace

std::optional<RunMarker> next_run_marker(std::filesystem::directory_iterator& listing,
                                         std::string_view prefix, std::uint32_t own_pid,
                                         const ProcessRunningTest& is_running) {
    const std::filesystem::directory_iterator end;
    for (std::error_code error; listing != end; listing.increment(error)) {
        if (error) return std::nullopt;
        const std::string name = base::text::to_valid_utf8(listing->path().filename().string());
        if (!name.starts_with(prefix) || !name.ends_with(kMarkerSuffix) || name.size() < 7) {
            continue;
        }
        const auto content = read_utf8_file(listing->path());
        if (!content || belongs_to_running_launch(*content, own_pid, is_running)) continue;
        RunMarker marker;
        marker.version =
            std::string(services::text::first_line_value(*content, "version=").value_or("unknown"));
        if (const auto started = services::text::first_line_value(*content, "started_unix=")) {
            marker.started_unix = parse_unsigned_decimal(*started).value_or(0);
        }
        // Moves past this marker before returning; otherwise the next call would return it again.
        listing.increment(error);
        if (error) listing = end;
        return marker;
    }
    return std::nullopt;
}

}  // namespace mt::services
