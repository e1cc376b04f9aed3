/*
 * Builds the error values of backup operations and turns them into sentences for the user. What
 * `detail` holds depends on the kind: a reason for some, a path for others, and nothing that is
 * shown for NoFolder, PasswordRequired and WrongPassword.
 */
#include "services/backup/backup_error.h"

#include <fmt/format.h>

namespace mt::services::backup {

BackupError backup_error(BackupErrorKind kind, std::string detail, std::string reason) {
    return BackupError{kind, std::move(detail), std::move(reason)};
}

BackupError backup_path_error(BackupErrorKind kind, const std::filesystem::path& path,
                              std::string reason) {
    // The path becomes `detail`, the place where the folder texts below expect it; `reason` is
    // shown for FolderNotWritable alone.
    return BackupError{kind, path.string(), std::move(reason)};
}

std::string backup_folder_error(const BackupError& error) {
    // There is no default label, so a compiler can warn when a new kind has no text here.
    switch (error.kind) {
        case BackupErrorKind::NoFolder:
            return "The backup folder is not available";
        case BackupErrorKind::Encryption:
            return "Encryption error: " + error.detail;
        case BackupErrorKind::Decryption:
            return "Decryption error: " + error.detail;
        case BackupErrorKind::Io:
            return "IO error: " + error.detail;
        case BackupErrorKind::Serialization:
            return "Serialization error: " + error.detail;
        case BackupErrorKind::FolderUnavailable:
            return fmt::format(
                "The backup folder is not available: {}. Check that the drive is connected, or "
                "choose another folder.",
                error.detail);
        case BackupErrorKind::FolderNotWritable:
            return fmt::format("Marrowtindle cannot save to the backup folder {}: {}",
                               error.detail, error.reason);
        case BackupErrorKind::NotFound:
            return "Backup not found: " + error.detail;
        case BackupErrorKind::PasswordRequired:
            return "This backup is protected by a backup password. Enter the password to "
                   "restore it.";
        case BackupErrorKind::WrongPassword:
            return "That backup password is not correct for this file.";
    }
    // Reached only by a value outside the enumeration; each named kind returns above.
    return "IO error: " + error.detail;
}

}  // namespace mt::services::backup
