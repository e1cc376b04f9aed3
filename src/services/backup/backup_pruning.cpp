/*
 * Removes backups beyond the newest kKeptBackups and brings the backup index in step with what is
 * left. prune_old_backups picks one of two paths: with a folder listing, the listing decides and
 * the index is rebuilt from the files that remain; without one, the index supplies the candidates
 * and their headers are read to count the good ones. Both paths delete first and write the index
 * afterwards, and both leave the index entries of other folders as they were. A file that could
 * not be deleted keeps its entry, so a later run can find it again.
 */
#include "services/backup/backup_pruning.h"

#include "base/logging.h"
#include "services/backup/backup_cleanup.h"
#include "services/backup/backup_listing.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace mt::services::backup {

namespace {

constexpr std::string_view kBackupPruningLogTarget = "marrowtindle_lib::services::file_sync";

bool same_file(const IndexEntry& entry, std::string_view dir, std::string_view name) {
    return entry.dir == dir && entry.name == name;
}

// Only "not found" says a file is gone; any other failure to look counts as present.
bool still_exists(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // present.
    const auto status = std::filesystem::symlink_status(path, error);
    return status.type() != std::filesystem::file_type::not_found;
}

// Deletes one file; a file already gone counts as deleted. Answers the failure, if any.
std::error_code delete_backup(const std::filesystem::path& path) {
    log::info(kBackupPruningLogTarget, "Removing old backup: {}", path.string());
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
}

// A failed write is logged and not returned, since the deletions it should record have already
// been done.
void write_index_or_warn(const std::filesystem::path& index, const std::vector<IndexEntry>& entries) {
    if (auto written = write_backup_index(index, entries); !written) {
        log::warn(kBackupPruningLogTarget, "Could not update the backup index: {}",
                  written.error());
    }
}

// The listing decides; undeletable files stay in the index.
void prune_listed(const BackupContext& context, const std::vector<BackupFileEntry>& listed) {
    const auto& folder = *context.folder;
    std::vector<std::filesystem::path> remaining;
    std::vector<std::filesystem::path> undeleted;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Relies on the listing being ordered newest first: positions 0 to 9 stay, and deletion
        // starts at position 10.
        if (i < kKeptBackups) {
            remaining.push_back(listed[i].path);
        } else if (delete_backup(listed[i].path)) {
            undeleted.push_back(listed[i].path);
        }
    }
    remaining.insert(remaining.end(), undeleted.begin(), undeleted.end());
    std::vector<IndexEntry> fresh;
    for (const auto& path : remaining) {
        if (auto entry = index_entry_for_file(folder, path)) fresh.push_back(std::move(*entry));
    }
    // Without an app data folder there is no index to maintain, but the old files have been
    // removed all the same.
    if (!context.app_data_dir) return;
    const auto index = backup_index_path(*context.app_data_dir);
    const auto dir = folder.string();
    for (const auto& old : read_backup_index(index)) {
        const bool listed_again = std::any_of(fresh.begin(), fresh.end(), [&](const IndexEntry& e) {
            return e.name == old.name;
        });
        // Carries over entries of this folder that the listing did not return but whose files are
        // still there. Files deleted above drop out through still_exists. A carried entry joins
        // fresh at once, so a name that stands twice in the index is kept once.
        if (old.dir == dir && !listed_again && still_exists(folder / old.name)) {
            fresh.push_back(old);
        }
    }
    auto entries = read_backup_index(index);
    // This folder's entries are replaced as a whole by the fresh ones.
    std::erase_if(entries, [&](const IndexEntry& e) { return e.dir == dir; });
    entries.insert(entries.end(), fresh.begin(), fresh.end());
    write_index_or_warn(index, entries);
}

// The folder cannot be listed: the index names the candidates, newest first by their stamp.
std::expected<void, BackupError> prune_from_index(const BackupContext& context) {
    const auto& folder = *context.folder;
    const auto dir = folder.string();
    const auto prefix = backup_name_prefix(context);
    const auto index = backup_index_path(*context.app_data_dir);
    auto entries = read_backup_index(index);
    std::vector<std::string> candidates;
    for (const auto& entry : entries) {
        // The index covers several folders, so both the folder and the name's prefix must match
        // before a file can become a candidate for deletion.
        if (entry.dir == dir && is_backup_file_name(entry.name, prefix)) {
            candidates.push_back(entry.name);
        }
    }
    std::vector<std::string> gone;
    std::erase_if(candidates, [&](const std::string& name) {
        if (still_exists(folder / name)) return false;
        gone.push_back(name);
        return true;
    });
    std::erase_if(entries, [&](const IndexEntry& e) {
        return e.dir == dir && std::find(gone.begin(), gone.end(), e.name) != gone.end();
    });
    // Descending by name; the candidates passed the same prefix check, so the stamp in the name
    // decides.
    std::stable_sort(candidates.begin(), candidates.end(), std::greater<>());

    // Keeping everything is the default. The walk goes from the newest down until ten readable
    // headers are found, and keeps the unreadable files it passes. With 13 candidates of which the
    // 2nd and 5th are unreadable, it stops after 12 and only the 13th is deleted; with nine
    // readable ones nothing is.
    std::size_t keep = candidates.size();
    if (candidates.size() > kKeptBackups) {
        std::size_t readable = 0;
        std::size_t walked = 0;
        while (walked < candidates.size() && readable < kKeptBackups) {
            if (read_backup_header(folder / candidates[walked])) ++readable;
            ++walked;
        }
        if (readable == kKeptBackups) keep = walked;
    }
    std::size_t failures = 0;
    std::string last_error;
    for (std::size_t i = keep; i < candidates.size(); ++i) {
        if (auto failed = delete_backup(folder / candidates[i])) {
            ++failures;
            last_error = failed.message();
            continue;
        }
        // The entry goes only after its file is gone; the failure branch above skips this and
        // leaves it in the index.
        std::erase_if(entries, [&](const IndexEntry& e) { return same_file(e, dir, candidates[i]); });
    }
    write_index_or_warn(index, entries);
    if (failures == 0) return {};
    return std::unexpected(backup_error(
        BackupErrorKind::Io,
        fmt::format("{} old backups could not be removed: {}", failures, last_error)));
}

}  // namespace

std::optional<IndexEntry> index_entry_for_file(const std::filesystem::path& folder,
                                               const std::filesystem::path& file) {
    auto name = file.filename().string();
    if (!base::text::is_valid_utf8(name)) return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // file_size returns the largest possible value on failure, so the error code decides and 0 is
    // stored instead.
    return IndexEntry{folder.string(), std::move(name), error ? 0 : size};
}

std::expected<void, BackupError> prune_old_backups(const BackupContext& context) {
    // Both pruning paths dereference the folder without a test of their own.
    if (!context.folder) return std::unexpected(backup_error(BackupErrorKind::NoFolder));
    auto listed = list_backup_files(context);
    if (listed) {
        // Files that could not be deleted do not make this path fail; they are just kept in the
        // index.
        prune_listed(context, *listed);
        return {};
    }
    // prune_from_index needs the app data folder to locate the index, so without it the listing's
    // error is the result.
    if (!context.app_data_dir) return std::unexpected(std::move(listed.error()));
    log::info(kBackupPruningLogTarget,
              "Backup folder cannot be listed ({}); pruning from the backup index",
              backup_folder_error(listed.error()));
    return prune_from_index(context);
}

}  // namespace mt::services::backup
