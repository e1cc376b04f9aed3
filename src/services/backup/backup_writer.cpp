/*
 * Builds the key and folder context of a backup run and writes encrypted files from it: regular
 * backups, copies made before a restore, and exports. All three writers serialize and encrypt the
 * data in memory, then stream the result into a replacement of the target file. The two that write
 * into a folder check it first, so an unusable one is reported or passed over before any
 * encryption. Only a regular backup is entered in the index and followed by pruning.
 */
#include "services/backup/backup_writer.h"

#include "base/logging.h"
#include "platform/posix/secret_files.h"
#include "services/backup/backup_cleanup.h"
#include "services/backup/backup_folder.h"
#include "services/backup/backup_leftovers.h"
#include "services/backup/backup_pruning.h"
#include "services/backup/encrypted_backup.h"
#include "services/backup/password_keyring.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace mt::services::backup {

namespace {

constexpr std::string_view kBackupWriterLogTarget = "marrowtindle_lib::services::file_sync";

// The payload's plaintext is wiped and released before the file is written.
std::expected<EncryptedBackup, BackupError> sealed_backup(const BackupContext& context,
                                                          const BackupData& data) {
    auto payload = write_backup_data(data);
    auto sealed = encrypt_backup(context, payload, data.created_at);
    // Runs before the result is looked at, so a failed encryption wipes the plaintext too. It has
    // to precede the swap, which hands the buffer to a temporary that frees it.
    wipe(payload);
    std::string().swap(payload);
    return sealed;
}

// The envelope written through a temporary file beside `path`, in pieces.
std::expected<void, std::string> write_sealed_file(const std::filesystem::path& path,
                                                   const EncryptedBackup& sealed) {
    return platform::replace_private_file_from(path, [&sealed](const platform::TextSink& sink) {
        write_encrypted_backup(sealed, sink);
    });
}

// "%Y%m%d_%H%M%S_%3f" in UTC and the extension.
std::string file_stamp(std::chrono::system_clock::time_point now) {
    // Rounding down keeps the remainder between 0 and 999, which fits the three digits of the
    // name: 9.042 seconds into a minute ends in "09_042.lwb".
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
    return fmt::format("{:%Y%m%d_%H%M%S}_{:03}.lwb",
                       fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)), millis);
}

}  // namespace

// Fails when the keyring cannot be loaded, or when no password is active and the resolved key is
// merely the one derived from the computer and user names.
std::expected<BackupContext, std::string> load_backup_keys(const platform::KnownFolders& folders,
                                                           const KeyPlaces& places,
                                                           std::string_view bundle_identifier) {
    auto keyring = load_password_keyring(places.app_data_dir);
    if (!keyring) return std::unexpected(std::move(keyring.error()));
    int persist_error = 0;
    auto key = resolve_installation_key(places, &persist_error);
    if (!keyring->active && key == machine_key(places.computer_name, places.user_name)) {
        // A full disk and an exhausted quota get the same text. When no error number was reported
        // the value stays 0 and the unreadable-key text is used.
        const bool disk_full = persist_error == ENOSPC || persist_error == EDQUOT;
        return std::unexpected(std::string(disk_full ? kBackupKeyDiskFullText : kBackupKeyUnreadableText));
    }
    // Moves the key away, so the comparison with the machine key has to come before this.
    auto context = resolve_backup_folder(folders, places.app_data_dir, bundle_identifier,
                                         std::move(key));
    context.keys = std::move(keyring->keys);
    context.password_active = keyring->active;
    return context;
}

std::string backup_file_name(const BackupContext& context,
                             std::chrono::system_clock::time_point now) {
    return backup_name_prefix(context) + file_stamp(now);
}

std::string before_restore_file_name(const BackupContext& context,
                                     std::chrono::system_clock::time_point now) {
    // With the label "desk" the name starts "before-restore_desk_"; without one the stamp follows
    // "before-restore_" directly.
    std::string name = "before-restore_";
    if (context.file_label) name += *context.file_label + "_";
    return name + file_stamp(now);
}

std::expected<std::filesystem::path, BackupError> write_before_restore_copy(
    const BackupContext& context, const BackupData& data,
    std::chrono::system_clock::time_point now) {
    std::filesystem::path folder;
    if (context.folder) {
        // A folder that fails its check is passed over without an error, leaving `folder` empty so
        // that the application data folder is tried next. Only that second check can end the copy
        // with a folder error.
        if (auto checked = check_backup_folder(*context.folder); checked) folder = *context.folder;
    }
    if (folder.empty()) {
        if (!context.app_data_dir) return std::unexpected(backup_error(BackupErrorKind::NoFolder));
        folder = *context.app_data_dir;
        if (auto checked = check_backup_folder(folder); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    // Done before this run creates its own temporary file, so the clean-up cannot meet it.
    remove_backup_leftovers(folder);
    auto sealed = sealed_backup(context, data);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    const auto path = folder / before_restore_file_name(context, now);
    if (auto written = write_sealed_file(path, *sealed); !written) {
        return std::unexpected(
            backup_path_error(BackupErrorKind::FolderNotWritable, folder, written.error()));
    }
    log::info(kBackupWriterLogTarget, "Saved the current data before a restore at {}",
              path.string());
    return path;
}

// Unlike the copy before a restore, this has no second folder to turn to: a missing or failing
// folder ends the run with its error.
std::expected<std::filesystem::path, BackupError> write_backup_file(
    const BackupContext& context, const BackupData& data,
    std::chrono::system_clock::time_point now) {
    if (!context.folder) return std::unexpected(backup_error(BackupErrorKind::NoFolder));
    const auto& folder = *context.folder;
    if (auto checked = check_backup_folder(folder, context.missing_documents); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    remove_backup_leftovers(folder);
    auto sealed = sealed_backup(context, data);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    const auto name = backup_file_name(context, now);
    const auto path = folder / name;
    if (auto written = write_sealed_file(path, *sealed); !written) {
        return std::unexpected(
            backup_path_error(BackupErrorKind::FolderNotWritable, folder, written.error()));
    }
    log::info(kBackupWriterLogTarget, "Created backup at {}", path.string());
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    // Entered only after the file is in place, so a failed write leaves no entry. On an error
    // file_size returns the largest possible value, hence the 0 for an unknown size.
    record_backup_in_index(context, folder, name, size_error ? 0 : size);
    // Older backups are pruned only once the new one exists. A failure here is just logged, and
    // the caller still gets the path of the finished backup.
    if (auto pruned = prune_old_backups(context); !pruned) {
        log::warn(kBackupWriterLogTarget,
                  "Backup saved, but old backups could not be cleaned up: {}",
                  backup_folder_error(pruned.error()));
    }
    return path;
}

// The caller picks the target, so there is no folder check, clean-up or index entry, and a failed
// write is reported as Io rather than as a folder problem.
std::expected<void, BackupError> write_export_file(const BackupContext& context,
                                                   const BackupData& data,
                                                   const std::filesystem::path& target) {
    auto sealed = sealed_backup(context, data);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    if (auto written = write_sealed_file(target, *sealed); !written) {
        return std::unexpected(backup_error(BackupErrorKind::Io, written.error()));
    }
    return {};
}

}  // namespace mt::services::backup
