#pragma once
// The error of every backup operation, with the fixed texts the user sees.

#include <filesystem>
#include <string>

namespace mt::services::backup {

enum class BackupErrorKind {
    NoFolder,
    Encryption,
    Decryption,
    Io,
    Serialization,
    FolderUnavailable,
    FolderNotWritable,
    NotFound,
    PasswordRequired,
    WrongPassword,
};

struct BackupError {
    BackupErrorKind kind = BackupErrorKind::Io;
    // The text the kind carries (a reason, or a path in its display form).
    std::string detail;
    // FolderNotWritable: the system's error text after the folder.
    std::string reason;
};

inline constexpr const char* kDamagedBackupText =
    "This backup file is damaged and cannot be restored.";
inline constexpr const char* kForeignKeyText =
    "This backup was made on another computer or with an earlier key and cannot be opened here.";

BackupError backup_error(BackupErrorKind kind, std::string detail = {}, std::string reason = {});
BackupError backup_path_error(BackupErrorKind kind, const std::filesystem::path& path,
                              std::string reason = {});

// The user-facing sentence of the error.
std::string backup_folder_error(const BackupError& error);

}  // namespace mt::services::backup
