#pragma once
// The user's clean-up of a folder of backups: the ten newest readable ones stay, older readable
// ones go, anything that does not read as a backup is left alone.

#include "services/backup/backup_context.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mt::services::backup {

struct CleanupSummary {
    std::uint64_t removed = 0;
    std::uint64_t freed_bytes = 0;
    std::uint64_t kept = 0;
    std::uint64_t failed = 0;
};

// "backup_" + label + "_", or "backup_" without a label.
std::string backup_name_prefix(const BackupContext& context);
// The prefix, then "%Y%m%d_%H%M%S_%3f" and ".lwb" exactly.
bool is_backup_file_name(std::string_view name, std::string_view prefix);
// True when the file reads and parses as a backup envelope.
bool read_backup_header(const std::filesystem::path& path);

// `folder` as the user gave it; `context` gives the prefix and the index's folder. The caller
// holds backup_lock.
std::expected<CleanupSummary, std::string> cleanup_old_backups(const BackupContext& context,
                                                               std::string_view folder);

}  // namespace mt::services::backup
