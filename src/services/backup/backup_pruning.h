#pragma once
// Pruning after each backup: the backup folder keeps the newest readable backups of this
// edition. The folder's own listing decides; the backup index is only a fallback for a folder
// that cannot be listed, and is brought in step with what remains.

#include "services/backup/backup_context.h"
#include "services/backup/backup_error.h"
#include "services/backup/backup_folder.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>

namespace mt::services::backup {

inline constexpr std::size_t kKeptBackups = 10;

// {the folder as text, the file name, its size (0 when unreadable)}; none when the name is not
// valid UTF-8.
std::optional<IndexEntry> index_entry_for_file(const std::filesystem::path& folder,
                                               const std::filesystem::path& file);

// Deletes the readable backups of the context's folder past the newest kKeptBackups and
// rewrites the folder's index entries. Fails only with NoFolder, with the listing's error when
// there is no index to fall back on, or when index-based pruning could not delete a file.
std::expected<void, BackupError> prune_old_backups(const BackupContext& context);

}  // namespace mt::services::backup
