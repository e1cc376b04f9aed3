#pragma once
// The file that says a restore is under way ("restore_in_progress.json" in the application data
// folder): written before a restore changes anything and removed when it ends, so that one that
// was killed part of the way through is known at the next start, with the file it was
// restoring. It holds the backup's path and when the restore began, never a password.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace mt::services::backup {

inline constexpr std::string_view kRestoreMarkerFile = "restore_in_progress.json";

struct UnfinishedRestore {
    std::string backup_path;
    std::string started_at;  // RFC 3339 UTC
    bool operator==(const UnfinishedRestore&) const = default;
};

// Marks a restore of `backup_path` as begun by this run of the program.
std::expected<void, std::string> write_restore_marker(const std::filesystem::path& app_data_dir,
                                                      const std::string& backup_path,
                                                      std::chrono::system_clock::time_point now);

// Removes this run's mark; another run's mark is left to be reported.
void remove_restore_marker(const std::filesystem::path& app_data_dir);

// A restore that an earlier run began and never ended; none when there is no mark, the mark is
// this run's own (its restore is running now) or the file is not one this program wrote.
std::optional<UnfinishedRestore> unfinished_restore(const std::filesystem::path& app_data_dir);

// Forgets an earlier run's mark (the user dismissed it, or ran the restore again to its end).
void dismiss_unfinished_restore(const std::filesystem::path& app_data_dir);

}  // namespace mt::services::backup
