#pragma once
// Where backups go: the folder the user chose ("backup_folder.json"), else the default folder;
// the check made before a file is written there; and the index of the backups this
// installation wrote ("backup_index.json").

#include "platform/known_folders.h"
#include "services/backup/backup_context.h"
#include "services/backup/backup_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::backup {

std::string normalize_folder_path(std::string_view text);

// The first OneDrive folder that exists, else Documents, with "Marrowtindle Backups" appended.
std::optional<std::filesystem::path> default_backup_folder(const platform::KnownFolders& folders);

std::optional<std::filesystem::path> read_backup_folder_setting(
    const std::filesystem::path& app_data_dir);

// Saves the chosen folder, or none for the default one.
std::expected<void, std::string> save_backup_folder_setting(
    const std::filesystem::path& app_data_dir, const std::optional<std::filesystem::path>& folder);

// The folder exists, is a folder, and takes a small file.
std::expected<void, std::string> probe_backup_folder(const std::filesystem::path& folder);

// A context with the installation key `key`, the folder in effect and the file label.
BackupContext resolve_backup_folder(const platform::KnownFolders& folders,
                                    const std::optional<std::filesystem::path>& app_data_dir,
                                    std::string_view bundle_identifier, std::string key);

// The user's Documents folder when the default backup folder goes inside it, it does not
// exist, and its place is directly in the user's home (a fresh account may have none yet);
// none in every other case.
std::optional<std::filesystem::path> missing_documents_folder(
    const platform::KnownFolders& folders, const std::filesystem::path& default_folder);

// The folder must be a folder; one missing under an existing parent is created (0700), and so is
// its parent first when that is `makeable_parent` (from missing_documents_folder).
std::expected<void, BackupError> check_backup_folder(
    const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& makeable_parent = std::nullopt);

struct IndexEntry {
    std::string dir;
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const IndexEntry&) const = default;
};

std::filesystem::path backup_index_path(const std::filesystem::path& app_data_dir);
std::vector<IndexEntry> read_backup_index(const std::filesystem::path& index);
std::expected<void, std::string> write_backup_index(const std::filesystem::path& index,
                                                    const std::vector<IndexEntry>& entries);
// Adds (or moves to the end) the entry of a file just written; failures are logged only.
void record_backup_in_index(const BackupContext& context, const std::filesystem::path& folder,
                            const std::string& name, std::uint64_t size);

}  // namespace mt::services::backup
