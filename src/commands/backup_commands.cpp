// Backup and restore.
#include "app/app_handle.h"
#include "app/logging.h"
#include "commands/automatic_backup_job.h"
#include "commands/command_table.h"
#include "commands/database_bodies.h"
#include "platform/posix/host_name.h"
#include "services/backup/backup_cleanup.h"
#include "services/backup/backup_context.h"
#include "services/backup/backup_folder.h"
#include "services/backup/backup_payload.h"
#include "services/backup/backup_state.h"
#include "services/backup/backup_writer.h"
#include "services/backup/password_keyring.h"
#include "services/text/unicode.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <fmt/chrono.h>

namespace mt::commands {

namespace {

namespace backup = services::backup;

constexpr std::string_view kStorageTarget = "marrowtindle_lib::commands::storage";

std::optional<std::filesystem::path> app_data_dir(const CommandContext& context) {
    auto dir = context.app->app_data_dir();
    if (!dir) return std::nullopt;
    return std::move(*dir);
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

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !services::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

backup::KeyPlaces key_places(const CommandContext& context) {
    backup::KeyPlaces places;
    places.app_data_dir = app_data_dir(context);
    if (auto roaming = context.app->platform.known_folders->roaming_app_data()) {
        places.general_dir = *roaming / backup::kGeneralEditionFolder;
    }
    places.computer_name = platform::host_name();
    places.user_name = environment_text("USER");
    if (!places.user_name) places.user_name = environment_text("USERNAME");
    return places;
}

std::expected<backup::BackupContext, std::string> load_keys(const CommandContext& context) {
    return backup::load_backup_keys(*context.app->platform.known_folders, key_places(context),
                                    context.app->config.identifier);
}

// The payload, read under the database lock and released before any key or file work.
std::expected<backup::BackupData, std::string> gather_payload(const CommandContext& context,
                                                              std::string_view failure_prefix) {
    std::expected<backup::BackupData, std::string> result =
        std::unexpected(std::string("Database not initialized"));
    database_of(context)([&](services::Database* database) {
        if (database == nullptr) return;
        auto payload = backup::build_backup_payload(*database);
        if (!payload) {
            result = std::unexpected(std::string(failure_prefix) + payload.error());
            return;
        }
        backup::BackupData data;
        data.payload = std::move(*payload);
        result = std::move(data);
    });
    if (result) {
        result->created_at = backup::backup_time_text(context.app->platform.clock->system_now());
    }
    return result;
}

CommandResult create_backup(const CommandContext& context) {
    std::lock_guard guard(backup::backup_lock());
    auto data = gather_payload(context, "Failed to get data: ");
    if (!data) return std::unexpected(std::move(data.error()));
    const auto state_dir = app_data_dir(context);
    const auto& clock = *context.app->platform.clock;
    const auto failed = [&](std::string text) -> CommandResult {
        backup::record_backup_error(state_dir, text, clock.system_now());
        return std::unexpected(std::move(text));
    };
    auto keys = load_keys(context);
    if (!keys) return failed("Backup failed: " + keys.error());
    if (!keys->folder) {
        return std::unexpected(
            std::string("No backup folder is set. Choose one in Settings > Backup."));
    }
    const auto signature =
        backup::backup_content_signature(backup::backup_key_tag(*keys), data->payload);
    auto path = backup::write_backup_file(*keys, *data, clock.system_now());
    if (!path) return failed("Backup failed: " + backup::backup_folder_error(path.error()));
    backup::record_backup_success(state_dir, signature, *path, clock.system_now());
    log::info(kStorageTarget, "Backed up {} transcriptions", data->payload.transcriptions.size());
    return CommandValue(path->string());
}

CommandResult export_transcriptions(const CommandContext& context,
                                    const std::optional<std::string>& export_path) {
    auto data = gather_payload(context, "Failed to export: ");
    if (!data) return std::unexpected(std::move(data.error()));
    std::filesystem::path target;
    if (export_path) {
        target = *export_path;
    } else {
        auto proposed = default_export_path(context);
        if (!proposed) return std::unexpected(std::move(proposed.error()));
        target = proposed->get<std::string>();
    }
    std::lock_guard guard(backup::backup_lock());
    auto keys = load_keys(context);
    if (!keys) return std::unexpected("Export failed: " + keys.error());
    if (auto written = backup::write_export_file(*keys, *data, target); !written) {
        return std::unexpected("Export failed: " + backup::backup_folder_error(written.error()));
    }
    log::info(kStorageTarget, "Exported {} transcriptions",
              data->payload.transcriptions.size());
    return CommandValue(target.string());
}

CommandResult set_backup_settings(const CommandContext& context, const nlohmann::json& settings) {
    CommandResult result = std::unexpected(std::string("Database not initialized"));
    database_of(context)([&](services::Database* database) {
        if (database == nullptr) return;
        if (auto stored = backup::store_backup_settings(*database, settings); !stored) {
            result = std::unexpected(std::move(stored.error()));
        } else {
            result = CommandValue(nullptr);
        }
    });
    return result;
}

backup::BackupContext folder_context(const CommandContext& context) {
    return backup::resolve_backup_folder(*context.app->platform.known_folders,
                                         app_data_dir(context), context.app->config.identifier, {});
}

std::optional<std::filesystem::path> folder_in_effect(const CommandContext& context,
                                                      const std::filesystem::path& data_dir) {
    if (auto chosen = backup::read_backup_folder_setting(data_dir)) return chosen;
    return backup::default_backup_folder(*context.app->platform.known_folders);
}

CommandResult set_backup_folder(const CommandContext& context,
                                const std::optional<std::string>& folder) {
    const auto data_dir = context.app->app_data_dir();
    if (!data_dir) return std::unexpected("The app data folder is not available: " + data_dir.error());
    const bool picked = folder && !services::text::trim_white_space(*folder).empty();
    std::lock_guard guard(backup::backup_lock());
    if (picked) {
        const auto normalized = backup::normalize_folder_path(*folder);
        if (normalized.empty()) return std::unexpected(std::string("No folder was chosen."));
        const std::filesystem::path path(normalized);
        if (auto probed = backup::probe_backup_folder(path); !probed) return std::unexpected(probed.error());
        if (auto saved = backup::save_backup_folder_setting(*data_dir, path); !saved) {
            return std::unexpected(saved.error());
        }
        const auto back = backup::read_backup_folder_setting(*data_dir);
        if (!back || back->lexically_normal() != path.lexically_normal()) {
            return std::unexpected("The backup folder could not be saved. Marrowtindle could not "
                                   "keep " + normalized + " as the backup folder.");
        }
    } else {
        const auto fallback = backup::default_backup_folder(*context.app->platform.known_folders);
        if (!fallback) {
            return std::unexpected(std::string(
                "No OneDrive or Documents folder was found on this PC. Choose a backup folder "
                "instead."));
        }
        if (auto checked = backup::check_backup_folder(*fallback); !checked) {
            return std::unexpected(backup::backup_folder_error(checked.error()));
        }
        if (auto probed = backup::probe_backup_folder(*fallback); !probed) {
            return std::unexpected(probed.error());
        }
        if (auto saved = backup::save_backup_folder_setting(*data_dir, std::nullopt); !saved) {
            return std::unexpected(saved.error());
        }
    }
    log::info(kStorageTarget, "Backup folder set to {}",
              picked ? "a folder the user picked" : "the default");
    const auto now = folder_in_effect(context, *data_dir);
    return CommandValue(now ? now->string() : std::string());
}

CommandResult reveal_backup_folder(const CommandContext& context) {
    const auto folder = folder_context(context).folder;
    if (!folder) {
        return std::unexpected(std::string("No backup folder is set. Choose one in Settings > Backup."));
    }
    if (auto checked = backup::check_backup_folder(*folder); !checked) {
        return std::unexpected(backup::backup_folder_error(checked.error()));
    }
    if (auto started = context.app->platform.processes->spawn_detached("xdg-open", {folder->string()});
        !started) {
        return std::unexpected("Could not open the backup folder: " + started.error());
    }
    return CommandValue(nullptr);
}

CommandResult cleanup_old_backups(const CommandContext& context, const std::string& folder) {
    // The folder is checked before the lock is taken.
    const std::filesystem::path path(backup::normalize_folder_path(folder));
    std::error_code error;
    if (path.empty() || !path.is_absolute() || !std::filesystem::is_directory(path, error)) {
        return std::unexpected(std::string("Choose the folder that holds your backups."));
    }
    std::lock_guard guard(backup::backup_lock());
    auto summary = backup::cleanup_old_backups(folder_context(context), folder);
    if (!summary) return std::unexpected(std::move(summary.error()));
    CommandValue reply;
    reply["removed"] = summary->removed;
    reply["freed_bytes"] = summary->freed_bytes;
    reply["kept"] = summary->kept;
    reply["failed"] = summary->failed;
    return reply;
}

std::atomic<bool>& automatic_backup_enabled() {
    static std::atomic<bool> enabled{false};
    return enabled;
}

CommandResult set_icloud_backup_enabled(const CommandContext&, bool enabled) {
    automatic_backup_enabled() = enabled;
    return CommandValue(nullptr);
}

CommandResult get_backup_activity(const CommandContext& context) {
    backup::BackupState state;
    if (const auto dir = app_data_dir(context)) state = backup::read_backup_state(*dir);
    return CommandValue(state.last_success_at.value_or("") + "|" + state.last_error_at.value_or(""));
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


}  // namespace

void automatic_backup_job(app::AppHandle& app) {
    if (!automatic_backup_enabled()) return;
    const CommandContext context{&app, "main"};
    const auto state_dir = app_data_dir(context);
    const auto& clock = *app.platform.clock;
    std::lock_guard guard(backup::backup_lock());
    bool open = false;
    std::expected<backup::BackupPayload, std::string> payload = std::unexpected(std::string());
    database_of(context)([&](services::Database* database) {
        if (database == nullptr) return;
        open = true;
        payload = backup::build_backup_payload(*database);
    });
    if (!open) return;
    if (!payload) return backup::record_backup_error(state_dir, payload.error(), clock.system_now());
    auto keys = load_keys(context);
    if (!keys) return backup::record_backup_error(state_dir, keys.error(), clock.system_now());
    if (!keys->folder) {
        return backup::record_backup_error(
            state_dir, "No backup folder is set. Choose one in Settings > Backup.", clock.system_now());
    }
    const auto signature = backup::backup_content_signature(backup::backup_key_tag(*keys), *payload);
    const auto state = state_dir ? backup::read_backup_state(*state_dir) : backup::BackupState{};
    std::error_code error;
    const bool unchanged =
        state.last_backup_file && std::filesystem::exists(*state.last_backup_file, error) &&
        std::filesystem::path(*state.last_backup_file).parent_path().lexically_normal() ==
            keys->folder->lexically_normal() &&
        state.last_signature == signature;
    if (unchanged) {
        if (state_dir && state.last_error) {
            auto cleared = backup::read_backup_state(*state_dir);
            cleared.last_error.reset();
            cleared.last_error_at.reset();
            backup::write_backup_state(*state_dir, cleared);
        }
        return;
    }
    if (!automatic_backup_enabled()) return;
    backup::BackupData data;
    data.created_at = backup::backup_time_text(clock.system_now());
    data.payload = std::move(*payload);
    auto path = backup::write_backup_file(*keys, data, clock.system_now());
    if (!path) {
        const auto text = backup::backup_folder_error(path.error());
        log::warn(kStorageTarget, "Automatic backup failed: {}", text);
        return backup::record_backup_error(state_dir, "Backup failed: " + text, clock.system_now());
    }
    log::info(kStorageTarget, "Automatic backup of {} transcriptions to {}",
              data.payload.transcriptions.size(), path->string());
    backup::record_backup_success(state_dir, signature, *path, clock.system_now());
}

std::vector<CommandEntry> backup_commands() {
    return {
        blocking(command<Text>("cleanup_old_backups", Async, {"folder"}, cleanup_old_backups)),
        blocking(command<>("create_backup", Async, {}, create_backup)),
        command<>("default_export_path", Sync, {}, default_export_path),
        blocking(command<OptionalText>("export_transcriptions", Async, {"exportPath"},
                                       export_transcriptions)),
        command<>("get_backup_activity", Async, {}, get_backup_activity),
        command<>("get_sync_status", Async, {}, not_available),
        blocking(command<>("remove_backup_password", Async, {}, remove_backup_password)),
        command<Text, OptionalText>("restore_backup", Async, {"backupPath", "password"},
                                    not_available),
        command<>("reveal_backup_folder", Async, {}, reveal_backup_folder),
        blocking(command<OptionalText>("set_backup_folder", Async, {"folder"}, set_backup_folder)),
        blocking(command<Text>("set_backup_password", Async, {"password"}, set_backup_password)),
        command<nlohmann::json>("set_backup_settings", Async, {"settings"}, set_backup_settings),
        command<bool>("set_icloud_backup_enabled", Async, {"enabled"}, set_icloud_backup_enabled),
    };
}

}  // namespace mt::commands
