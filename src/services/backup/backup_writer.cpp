#include "services/backup/backup_writer.h"

#include "app/logging.h"
#include "platform/posix/secret_files.h"
#include "services/backup/backup_folder.h"
#include "services/backup/encrypted_backup.h"
#include "services/backup/password_keyring.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace mt::services::backup {

namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib::services::file_sync";

// "YYYYmmdd_HHMMSS_mmm": 19 characters.
constexpr std::size_t kStampLength = 19;

// The stamp of a name this installation's backups have, or nothing.
std::optional<std::string_view> backup_stamp(std::string_view name, const BackupContext& context) {
    std::string prefix = "backup_";
    if (context.file_label) prefix += *context.file_label + "_";
    if (!name.starts_with(prefix) || !name.ends_with(".lwb")) return std::nullopt;
    const auto stamp = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (stamp.size() != kStampLength) return std::nullopt;
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool separator = i == 8 || i == 15;
        if (separator ? stamp[i] != '_' : (stamp[i] < '0' || stamp[i] > '9')) return std::nullopt;
    }
    return stamp;
}

bool opens_as_backup(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    return file && read_encrypted_backup(file.get()).has_value();
}

std::expected<std::string, BackupError> sealed_file_text(const BackupContext& context,
                                                         const BackupData& data) {
    auto payload = write_backup_data(data);
    auto sealed = encrypt_backup(context, payload, data.created_at);
    wipe(payload);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    return write_encrypted_backup(*sealed);
}

}  // namespace

std::expected<BackupContext, std::string> load_backup_keys(const platform::KnownFolders& folders,
                                                           const KeyPlaces& places,
                                                           std::string_view bundle_identifier) {
    auto keyring = load_password_keyring(places.app_data_dir);
    if (!keyring) return std::unexpected(std::move(keyring.error()));
    auto key = resolve_installation_key(places);
    if (!keyring->active && key == machine_key(places.computer_name, places.user_name)) {
        return std::unexpected(std::string(kBackupKeyUnreadableText));
    }
    auto context = resolve_backup_folder(folders, places.app_data_dir, bundle_identifier,
                                         std::move(key));
    context.keys = std::move(keyring->keys);
    context.password_active = keyring->active;
    return context;
}

std::string backup_file_name(const BackupContext& context,
                             std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
    std::string name = "backup_";
    if (context.file_label) name += *context.file_label + "_";
    name += fmt::format("{:%Y%m%d_%H%M%S}_{:03}.lwb", seconds, millis);
    return name;
}

std::expected<std::filesystem::path, BackupError> write_backup_file(
    const BackupContext& context, const BackupData& data,
    std::chrono::system_clock::time_point now) {
    if (!context.folder) return std::unexpected(backup_error(BackupErrorKind::NoFolder));
    const auto& folder = *context.folder;
    if (auto checked = check_backup_folder(folder); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    auto text = sealed_file_text(context, data);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto name = backup_file_name(context, now);
    const auto path = folder / name;
    if (auto written = platform::replace_private_file(path, *text); !written) {
        return std::unexpected(
            backup_path_error(BackupErrorKind::FolderNotWritable, folder, written.error()));
    }
    log::info(kLogTarget, "Created backup at {}", path.string());
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    record_backup_in_index(context, folder, name, size_error ? 0 : size);
    if (auto pruned = prune_old_backups(context); !pruned) {
        log::warn(kLogTarget, "Backup saved, but old backups could not be cleaned up: {}",
                  pruned.error());
    }
    return path;
}

std::expected<void, std::string> prune_old_backups(const BackupContext& context) {
    if (!context.folder || !context.app_data_dir) return {};
    const auto index_path = backup_index_path(*context.app_data_dir);
    auto entries = read_backup_index(index_path);
    const auto dir = context.folder->string();
    struct Candidate {
        std::string_view stamp;
        std::size_t entry;
    };
    std::vector<Candidate> ours;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dir != dir) continue;
        std::error_code error;
        if (!std::filesystem::is_regular_file(*context.folder / entries[i].name, error)) continue;
        if (const auto stamp = backup_stamp(entries[i].name, context)) ours.push_back({*stamp, i});
    }
    if (ours.size() <= kKeptBackups) return {};
    std::sort(ours.begin(), ours.end(),
              [](const Candidate& a, const Candidate& b) { return a.stamp > b.stamp; });
    std::vector<bool> removed(entries.size(), false);
    std::string failures;
    for (std::size_t i = kKeptBackups; i < ours.size(); ++i) {
        const auto path = *context.folder / entries[ours[i].entry].name;
        if (!opens_as_backup(path)) continue;
        std::error_code error;
        if (std::filesystem::remove(path, error) || !error) {
            removed[ours[i].entry] = true;
        } else if (failures.empty()) {
            failures = fmt::format("{}: {}", path.string(), error.message());
        }
    }
    std::vector<IndexEntry> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!removed[i]) kept.push_back(std::move(entries[i]));
    }
    if (auto written = write_backup_index(index_path, kept); !written) return written;
    if (!failures.empty()) return std::unexpected(std::move(failures));
    return {};
}

std::expected<void, BackupError> write_export_file(const BackupContext& context,
                                                   const BackupData& data,
                                                   const std::filesystem::path& target) {
    auto text = sealed_file_text(context, data);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto written = platform::replace_private_file(target, *text); !written) {
        return std::unexpected(backup_error(BackupErrorKind::Io, written.error()));
    }
    return {};
}

}  // namespace mt::services::backup
