// Backup and restore.
#include "app/app_handle.h"
#include "commands/command_table.h"
#include "services/backup/backup_context.h"
#include "services/backup/password_keyring.h"

#include <ctime>

#include <fmt/chrono.h>

namespace mt::commands {

namespace {

namespace backup = services::backup;

std::optional<std::filesystem::path> app_data_dir(const CommandContext& context) {
    auto dir = context.app->app_data_dir();
    if (!dir) return std::nullopt;
    return std::move(*dir);
}

CommandResult reply_null(const std::expected<void, std::string>& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return CommandValue(nullptr);
}

CommandResult set_backup_password(const CommandContext& context, const std::string& password) {
    std::lock_guard guard(backup::backup_lock());
    return reply_null(backup::set_backup_password(app_data_dir(context), password));
}

CommandResult remove_backup_password(const CommandContext& context) {
    std::lock_guard guard(backup::backup_lock());
    return reply_null(backup::remove_backup_password(app_data_dir(context)));
}

CommandResult default_export_path(const CommandContext& context) {
    const auto& platform = context.app->platform;
    const auto downloads = platform.known_folders->downloads();
    if (!downloads) return std::unexpected("Failed to get downloads dir: " + downloads.error());
    const std::time_t now = std::chrono::system_clock::to_time_t(platform.clock->system_now());
    std::tm local{};
    localtime_r(&now, &local);
    const auto name = fmt::format("marrowtindle_export_{:%Y-%m-%d_%H%M}.lwb", local);
    return (*downloads / name).string();
}

}  // namespace

std::vector<CommandEntry> backup_commands() {
    return {
        command<Text>("cleanup_old_backups", Async, {"folder"}, not_available),
        command<>("create_backup", Async, {}, not_available),
        command<>("default_export_path", Sync, {}, default_export_path),
        command<OptionalText>("export_transcriptions", Async, {"exportPath"}, not_available),
        command<>("get_backup_activity", Async, {}, not_available),
        command<>("get_sync_status", Async, {}, not_available),
        blocking(command<>("remove_backup_password", Async, {}, remove_backup_password)),
        command<Text, OptionalText>("restore_backup", Async, {"backupPath", "password"},
                                    not_available),
        command<>("reveal_backup_folder", Async, {}, not_available),
        command<OptionalText>("set_backup_folder", Async, {"folder"}, not_available),
        blocking(command<Text>("set_backup_password", Async, {"password"}, set_backup_password)),
        command<nlohmann::json>("set_backup_settings", Async, {"settings"}, not_available),
        command<bool>("set_icloud_backup_enabled", Async, {"enabled"}, not_available),
    };
}

}  // namespace mt::commands
