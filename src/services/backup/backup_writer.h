#pragma once
// One backup run's key loading and the writing of a backup into the backup folder, with its
// index entry and the pruning of older backups.

#include "platform/known_folders.h"
#include "services/backup/backup_context.h"
#include "services/backup/backup_error.h"
#include "services/backup/backup_keys.h"
#include "services/backup/backup_payload.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace mt::services::backup {

inline constexpr std::string_view kBackupKeyUnreadableText =
    "The backup key could not be read. Unlock the Keychain or restart Marrowtindle and try "
    "again.";
// The same pause when the key could not be saved because the disk is full.
inline constexpr std::string_view kBackupKeyDiskFullText =
    "The disk is full, so the backup key could not be saved. Free some space on the disk and try "
    "again.";

// The context of a run: the keyring, the installation key and the folder in effect.
std::expected<BackupContext, std::string> load_backup_keys(const platform::KnownFolders& folders,
                                                           const KeyPlaces& places,
                                                           std::string_view bundle_identifier);

// "backup_" + label + "_" + "%Y%m%d_%H%M%S_%3f" (UTC) + ".lwb".
std::string backup_file_name(const BackupContext& context,
                             std::chrono::system_clock::time_point now);

// "before-restore_" + label + "_" + the same stamp: the copy of this installation's data that a
// restore writes before it changes anything. Listing, pruning and clean-up never match it.
std::string before_restore_file_name(const BackupContext& context,
                                     std::chrono::system_clock::time_point now);

// Writes that copy into the context's folder, else into the application data folder; outside
// the index and never pruned. Answers its path.
std::expected<std::filesystem::path, BackupError> write_before_restore_copy(
    const BackupContext& context, const BackupData& data,
    std::chrono::system_clock::time_point now);

// Encrypts `data` into a new file of the context's folder; answers its path.
std::expected<std::filesystem::path, BackupError> write_backup_file(
    const BackupContext& context, const BackupData& data,
    std::chrono::system_clock::time_point now);

// Writes an export of `data` to `target` through a temporary file beside it.
std::expected<void, BackupError> write_export_file(const BackupContext& context,
                                                   const BackupData& data,
                                                   const std::filesystem::path& target);

}  // namespace mt::services::backup
