#include "app/lifecycle/session_marker.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/clock.h"
#include "platform/posix/process_id.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/process_alive.h"
#include "services/session/running_edition.h"
#include "services/support/crash_log.h"
#include "services/support/unclean_exit_notice.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace mt::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSessionMarkerLogTarget = "marrowtindle_lib";
constexpr std::string_view kUnknownVersion = "unknown";
constexpr std::string_view kUnknownTime = "an unknown time";

// Filled at start-up so that the exit finds this run's marker.
struct SessionMarkerSlot {
    struct Marker {
        fs::path log_folder;
        std::string version;
        std::uint64_t started_unix = 0;
    };
    std::mutex mutex;
    std::optional<Marker> marker;
};

SessionMarkerSlot& session_marker_slot() {
    static SessionMarkerSlot slot;
    return slot;
}

std::optional<SessionMarkerSlot::Marker> this_runs_marker() {
    auto& slot = session_marker_slot();
    std::lock_guard lock(slot.mutex);
    return slot.marker;
}

std::string read_marker_text(const fs::path& path) {
    auto text = platform::read_whole_file(path);
    if (!text || !base::text::is_valid_utf8(*text)) return {};
    return std::move(*text);
}

// The rest of the first line that begins with `key`, without a carriage return before its end.
std::optional<std::string_view> marker_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(key)) return line.substr(key.size());
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
    const auto value = services::parse_unsigned_decimal(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

void record_unclean_exit(const SessionMarkerScan& scan, const PreviousLaunch& previous) {
    const std::string now = services::crash_log_time_text(static_cast<std::int64_t>(scan.now_unix))
                                .value_or(std::string());
    const std::string started =
        previous.started_unix > static_cast<std::uint64_t>(INT64_MAX)
            ? std::string(kUnknownTime)
            : services::crash_log_time_text(static_cast<std::int64_t>(previous.started_unix))
                  .value_or(std::string(kUnknownTime));
    services::append_crash_log(
        scan.log_folder,
        {fmt::format("=== {} Marrowtindle [{}] {} previous launch did not exit cleanly ===", now,
                     scan.edition, services::kProgramVersion),
         fmt::format("The launch of version {} that started at {} ended without a clean exit (a "
                     "crash, a forced quit or a power loss).\n",
                     previous.version, started)});
    services::write_unclean_exit_notice(scan.log_folder, scan.edition,
                                        {previous.version, previous.started_unix}, scan.now_unix);
}

}  // namespace

fs::path session_marker_path(const fs::path& log_folder, std::string_view edition,
                             std::uint32_t pid) {
    return log_folder / fmt::format("session.{}.{}.marker", edition, pid);
}

void write_session_marker(const fs::path& log_folder, std::string_view edition,
                          std::string_view version, std::uint32_t pid, std::uint64_t started_unix) {
    (void)platform::replace_private_file(
        session_marker_path(log_folder, edition, pid),
        fmt::format("pid={}\nversion={}\nstarted_unix={}\n", pid, version, started_unix),
        platform::FileDurability::Unsynced);
}

void remove_session_marker() {
    const auto marker = this_runs_marker();
    if (!marker) return;
    std::error_code ignored;
    fs::remove(session_marker_path(marker->log_folder, services::running_edition(),
                                   platform::current_process_id()),
               ignored);
}

void restore_session_marker() {
    const auto marker = this_runs_marker();
    if (!marker) return;
    write_session_marker(marker->log_folder, services::running_edition(), marker->version,
                         platform::current_process_id(), marker->started_unix);
}

std::optional<PreviousLaunch> check_and_write_session_marker(const SessionMarkerScan& scan) {
    std::error_code error;
    fs::create_directories(scan.log_folder, error);

    const std::string prefix = fmt::format("session.{}.", scan.edition);
    std::optional<PreviousLaunch> candidate;
    bool another_runs = false;
    for (fs::directory_iterator it(scan.log_folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".marker")) continue;
        const std::string text = read_marker_text(it->path());
        const auto pid_text = marker_value(text, "pid=");
        const auto pid = pid_text ? parse_pid(*pid_text) : std::nullopt;
        if (!pid || *pid == scan.pid) continue;
        if (scan.process_alive(*pid)) {
            another_runs = true;
            continue;
        }

        std::error_code ignored;
        fs::remove(it->path(), ignored);
        PreviousLaunch launch;
        launch.version = std::string(marker_value(text, "version=").value_or(kUnknownVersion));
        if (const auto started = marker_value(text, "started_unix=")) {
            launch.started_unix = services::parse_unsigned_decimal(*started).value_or(0);
        }
        if (!candidate || launch.started_unix >= candidate->started_unix) {
            candidate = std::move(launch);
        }
    }

    // The notice speaks of the last launch: once a launch after the crash has ended cleanly, it no
    // longer holds (unless another launch of the edition runs, which may be showing it).
    if (candidate) record_unclean_exit(scan, *candidate);
    else if (!another_runs) services::clear_unclean_exit_notice(scan.log_folder, scan.edition);
    write_session_marker(scan.log_folder, scan.edition, services::kProgramVersion, scan.pid,
                         scan.now_unix);
    return candidate;
}

void setup_session_marker(const std::optional<fs::path>& log_folder) {
    if (!log_folder) return;
    SessionMarkerScan scan{*log_folder, std::string(services::running_edition()),
                           platform::current_process_id(), platform::system_unix_seconds(),
                           services::process_alive};
    const auto previous = check_and_write_session_marker(scan);
    {
        auto& slot = session_marker_slot();
        std::lock_guard lock(slot.mutex);
        slot.marker = SessionMarkerSlot::Marker{*log_folder, std::string(services::kProgramVersion),
                                                scan.now_unix};
    }
    if (previous) {
        log::warn(kSessionMarkerLogTarget, "The previous launch (version {}) did not exit cleanly",
                  previous->version);
    }
}

}  // namespace mt::app
