#pragma once
// The backups of this edition in a folder, newest first, as the backup status shows them.

#include "services/backup/backup_context.h"
#include "services/backup/backup_error.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace mt::services::backup {

struct BackupFileEntry {
    std::filesystem::path path;
    std::string created_at;
    bool operator==(const BackupFileEntry&) const = default;
};

// Every file of the context's folder whose name has this edition's prefix and the extension
// "lwb" and that reads as a backup envelope, sorted by "created_at" descending (stable). A
// file's envelope is read once per size and modification time: later listings reuse it.
std::expected<std::vector<BackupFileEntry>, BackupError> list_backup_files(
    const BackupContext& context);

}  // namespace mt::services::backup
