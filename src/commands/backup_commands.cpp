// Backup and restore.
#include <ctime>

#include <fmt/chrono.h>

#include "app/app_handle.h"
#include "commands/command_table.h"

namespace mt::commands {

namespace {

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
    using K = CommandKind;
    using Text = std::string;
    using OptionalText = std::optional<Text>;
    return {
        command<Text>("cleanup_old_backups", K::Async, {"folder"}, not_available),
        command<>("create_backup", K::Async, {}, not_available),
        command<>("default_export_path", K::Sync, {}, default_export_path),
        command<OptionalText>("export_transcriptions", K::Async, {"exportPath"}, not_available),
        command<>("get_backup_activity", K::Async, {}, not_available),
        command<>("get_sync_status", K::Async, {}, not_available),
        command<>("remove_backup_password", K::Async, {}, not_available),
        command<Text, OptionalText>("restore_backup", K::Async, {"backupPath", "password"},
                                    not_available),
        command<>("reveal_backup_folder", K::Async, {}, not_available),
        command<OptionalText>("set_backup_folder", K::Async, {"folder"}, not_available),
        command<Text>("set_backup_password", K::Async, {"password"}, not_available),
        command<nlohmann::json>("set_backup_settings", K::Async, {"settings"}, not_available),
        command<bool>("set_icloud_backup_enabled", K::Async, {"enabled"}, not_available),
    };
}

}  // namespace mt::commands
