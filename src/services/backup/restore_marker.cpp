/*
 * Keeps a mark on disk while a restore runs, stamped with a token of the program run that wrote
 * it. Comparing that token with this run's own decides everything: a run removes only its own
 * mark, and reports or dismisses only another run's. A mark that cannot be read or parsed counts
 * as none, and is then neither reported nor removed. Writing a mark replaces the one already
 * there, whichever run wrote it.
 */
#include "services/backup/restore_marker.h"

#include "base/logging.h"
#include "platform/posix/process_id.h"
#include "base/strict_json.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_state.h"

#include <system_error>

#include <nlohmann/json.hpp>

namespace mt::services::backup {

namespace {

constexpr std::string_view kRestoreMarkerLogTarget = "marrowtindle_lib::commands::storage";

// Tells this run's marks from those of an earlier run, whose process id may be this one's.
const std::string& this_run() {
    // Made once, on the first call, and then the same until the program ends, which the
    // comparisons below rely on. 16 random bytes give 32 hex digits; the process id is used only
    // when no random bytes can be had.
    static const std::string token = [] {
        auto bytes = random_bytes(16);
        return bytes ? to_lower_hex(*bytes)
                     : std::string("run-") + std::to_string(platform::current_process_id());
    }();
    return token;
}

struct Mark {
    UnfinishedRestore restore;
    std::string run;
};

std::optional<Mark> read_mark(const std::filesystem::path& app_data_dir) {
    auto text = platform::read_whole_file(app_data_dir / kRestoreMarkerFile);
    if (!text) return std::nullopt;
    const auto value = base::read_strict_json(*text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto text_member = [&](const char* name) -> std::optional<std::string> {
        const auto it = value->find(name);
        if (it == value->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto path = text_member("backup_path");
    auto started = text_member("started_at");
    auto run = text_member("run");
    // All three members must be texts, and the path must not be empty. An empty start time is let
    // through.
    if (!path || path->empty() || !started || !run) return std::nullopt;
    return Mark{{std::move(*path), std::move(*started)}, std::move(*run)};
}

void remove_mark(const std::filesystem::path& app_data_dir) {
    std::error_code error;
    // A file that is already gone sets no error here, so only a real failure is logged.
    std::filesystem::remove(app_data_dir / kRestoreMarkerFile, error);
    if (error)
        log::warn(kRestoreMarkerLogTarget, "Could not remove the restore mark: {}",
                  error.message());
}

}  // namespace

std::expected<void, std::string> write_restore_marker(const std::filesystem::path& app_data_dir,
                                                      const std::string& backup_path,
                                                      std::chrono::system_clock::time_point now) {
    nlohmann::ordered_json value;
    value["backup_path"] = backup_path;
    value["started_at"] = state_time_text(now);
    value["run"] = this_run();
    // The result can be ignored: when the folder could not be made, the write below fails and
    // reports it.
    std::error_code ignored;
    std::filesystem::create_directories(app_data_dir, ignored);
    // A path need not be valid UTF-8, and dump would throw on such bytes by default. With the
    // replace handler they become U+FFFD, so the mark is still written.
    return platform::replace_private_file(
        app_data_dir / kRestoreMarkerFile,
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void remove_restore_marker(const std::filesystem::path& app_data_dir) {
    const auto mark = read_mark(app_data_dir);
    if (mark && mark->run == this_run()) remove_mark(app_data_dir);
}

std::optional<UnfinishedRestore> unfinished_restore(const std::filesystem::path& app_data_dir) {
    auto mark = read_mark(app_data_dir);
    if (!mark || mark->run == this_run()) return std::nullopt;
    return std::move(mark->restore);
}

void dismiss_unfinished_restore(const std::filesystem::path& app_data_dir) {
    const auto mark = read_mark(app_data_dir);
    if (mark && mark->run != this_run()) remove_mark(app_data_dir);
}

}  // namespace mt::services::backup
