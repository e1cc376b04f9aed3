// Backup and restore.
#include "app/runtime/app_handle.h"
#include "base/logging.h"
#include "commands/automatic_backup_job.h"
#include "commands/command_table.h"
#include "commands/database_bodies.h"
#include "app/wiring/dictionary_wiring.h"
#include "platform/posix/host_name.h"
#include "services/backup/backup_cleanup.h"
#include "services/backup/backup_context.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_folder.h"
#include "services/backup/backup_leftovers.h"
#include "services/backup/backup_listing.h"
#include "services/backup/backup_payload.h"
#include "services/backup/backup_payload_reader.h"
#include "services/backup/backup_restore.h"
#include "services/backup/backup_state.h"
#include "services/backup/backup_writer.h"
#include "services/backup/encrypted_backup.h"
#include "services/backup/password_keyring.h"
#include "services/backup/restore_marker.h"
#include "services/backup/user_data_merge.h"
#include "services/dictionary/recognition_context.h"
#include "services/history/export_file.h"
#include "services/history/export_folders.h"
#include "base/text/unicode.h"
#include "services/voice_commands/voice_command_import.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <fmt/chrono.h>

namespace mt::commands {

namespace {

namespace backup = services::backup;

constexpr std::string_view kStorageTarget = "marrowtindle_lib::commands::storage";
constexpr std::string_view kExportAsBackupFile = "Save the export as a .lwb file.";

// Shared by the steps of save_current_data, so a restore that stops there tells the user it was
// the safety copy that failed and not the merge.
std::string safety_copy_failed(std::string_view reason) {
    return fmt::format("Restore failed: the current data could not be saved first: {}", reason);
}

// Drops the error text and answers nullopt, for callers that can go on without the folder.
// set_backup_folder asks the app directly instead, because it has to report why the folder is
// unavailable.
std::optional<std::filesystem::path> app_data_dir(const CommandContext& context) {
    auto dir = context.app->app_data_dir();
    if (!dir) return std::nullopt;
    return std::move(*dir);
}

CommandResult default_export_path(const CommandContext& context) {
    const auto& platform = context.app->platform;
    const auto downloads = platform.known_folders->downloads();
    if (!downloads) return std::unexpected("Failed to get downloads dir: " + downloads.error());
    // The name carries local time to the minute, so an export at 09:05 ends in "_0905.lwb", and
    // two proposals within the same minute are equal. localtime_r fills the caller's own buffer,
    // where localtime would share one between threads.
    const std::time_t now = std::chrono::system_clock::to_time_t(platform.clock->system_now());
    std::tm local{};
    localtime_r(&now, &local);
    const auto name = fmt::format("marrowtindle_export_{:%Y-%m-%d_%H%M}.lwb", local);
    return (*downloads / name).string();
}

// A variable that is unset or not valid UTF-8 counts as absent. The text is copied because the
// pointer from getenv can become stale when the environment changes.
std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !base::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Collects the places and names from which an installation key can be resolved. A part that cannot
// be found stays unset instead of failing the call. USERNAME is read only when USER gives nothing
// usable.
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

// Loads the folder together with the keys, and fails if the keys cannot be loaded. Callers that
// must go on without saved passwords, such as open_restore_file and get_sync_status, resolve the
// installation key themselves.
std::expected<backup::BackupContext, std::string> load_keys(const CommandContext& context) {
    return backup::load_backup_keys(*context.app->platform.known_folders, key_places(context),
                                    context.app->config.identifier);
}

// The payload, read under the database lock and released before any key or file work.
std::expected<backup::BackupData, std::string> gather_payload(const CommandContext& context,
                                                              std::string_view failure_prefix) {
    std::expected<backup::BackupData, std::string> result =
        std::unexpected(std::string("Database not initialized"));
    // The callback receives null when there is no open database. It then returns at once and
    // leaves the "Database not initialized" result set above, without the caller's failure prefix.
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
    // The time is stamped after the database work and only on success. It lies outside the
    // payload, so it has no part in the content signature.
    if (result) {
        result->created_at = backup::backup_time_text(context.app->platform.clock->system_now());
    }
    return result;
}

CommandResult create_backup(const CommandContext& context) {
    // Held through the whole run, so loading the keys, writing the file and recording the outcome
    // are not interleaved with another backup, a clean-up or a password change. The database lock
    // is taken inside this one and given back when gather_payload returns. Code that holds the
    // database lock should not wait for the backup lock, or the two could block each other.
    std::lock_guard guard(backup::backup_lock());
    auto data = gather_payload(context, "Failed to get data: ");
    if (!data) return std::unexpected(std::move(data.error()));
    const auto state_dir = app_data_dir(context);
    const auto& clock = *context.app->platform.clock;
    // Records a failure in the backup state and returns the same text to the page. The text is
    // recorded first because the return moves it away. Failing to read the data and having no
    // folder set do not pass through here, so they leave the recorded state alone.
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
    // Computed from the key tag and the payload, and stored on success. automatic_backup_job
    // builds the same signature and compares it, so a manual backup also spares the next hourly
    // run when nothing has changed. Both places must go on computing it alike.
    const auto signature =
        backup::backup_content_signature(backup::backup_key_tag(*keys), data->payload);
    auto path = backup::write_backup_file(*keys, *data, clock.system_now());
    if (!path) return failed("Backup failed: " + backup::backup_folder_error(path.error()));
    backup::record_backup_success(state_dir, signature, *path, clock.system_now());
    log::info(kStorageTarget, "Backed up {} transcriptions", data->payload.transcriptions.size());
    return CommandValue(path->string());
}

// Answers the reason for a refusal, and nullopt when the target is accepted. The extension is
// compared without regard to ASCII case, so "notes.LWB" passes this step and "notes.json" does
// not. The location is checked only after that.
std::optional<std::string> refusal_of_export_target(const CommandContext& context,
                                                    const std::filesystem::path& target) {
    const auto extension = services::file_name_extension(target.string());
    if (!extension || !base::text::equals_ascii_ci(*extension, "lwb")) {
        return std::string(kExportAsBackupFile);
    }
    auto location = services::check_export_location(
        target, services::export_folders(*context.app->platform.known_folders));
    if (!location) return std::move(location.error());
    return std::nullopt;
}

CommandResult export_transcriptions(const CommandContext& context,
                                    const std::optional<std::string>& export_path) {
    // The data is read before the target is settled and before the backup lock is taken, so the
    // export reflects the database as it was at this moment, even if it then waits for a running
    // backup.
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
    // The page names the path: it may only be a backup file in the user's own folders, as the
    // other exports are, never a system file or a device.
    if (auto refused = refusal_of_export_target(context, target)) {
        return std::unexpected("Export failed: " + *refused);
    }
    // Taken only once the target is accepted, and needed from here on because the keys are loaded
    // and used below.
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
    // Starts as the error for a database that is not open; the callback replaces it with the
    // outcome of storing whenever it gets a database.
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

// Resolves the folder with an empty key and without load_keys, so callers that need only the
// location are not stopped by a password keyring that fails to load. The result is not meant for
// encrypting or opening a backup.
backup::BackupContext folder_context(const CommandContext& context) {
    return backup::resolve_backup_folder(*context.app->platform.known_folders,
                                         app_data_dir(context), context.app->config.identifier, {});
}

// The saved choice comes first and the default folder second. Nullopt means that neither exists.
std::optional<std::filesystem::path> folder_in_effect(const CommandContext& context,
                                                      const std::filesystem::path& data_dir) {
    if (auto chosen = backup::read_backup_folder_setting(data_dir)) return chosen;
    return backup::default_backup_folder(*context.app->platform.known_folders);
}

CommandResult set_backup_folder(const CommandContext& context,
                                const std::optional<std::string>& folder) {
    const auto data_dir = context.app->app_data_dir();
    if (!data_dir) return std::unexpected("The app data folder is not available: " + data_dir.error());
    // A missing folder and one made of white space both ask for the default, so "  " takes the
    // same branch as no value at all.
    const bool picked = folder && !base::text::trim_white_space(*folder).empty();
    std::lock_guard guard(backup::backup_lock());
    if (picked) {
        const auto normalized = backup::normalize_folder_path(*folder);
        if (normalized.empty()) return std::unexpected(std::string("No folder was chosen."));
        const std::filesystem::path path(normalized);
        // The folder is probed before the setting is saved, so a folder that fails leaves the
        // earlier choice in force.
        if (auto probed = backup::probe_backup_folder(path); !probed) return std::unexpected(probed.error());
        if (auto saved = backup::save_backup_folder_setting(*data_dir, path); !saved) {
            return std::unexpected(saved.error());
        }
        // Reads the setting back, so success is reported only if the saved value really is the
        // chosen folder. Both sides are normalized first, so "/a/b/../c" and "/a/c" count as
        // equal.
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
        // The default folder is checked and probed before the saved choice is removed. A user
        // whose default folder is unusable therefore keeps the folder picked earlier.
        const auto documents =
            backup::missing_documents_folder(*context.app->platform.known_folders, *fallback);
        if (auto checked = backup::check_backup_folder(*fallback, documents); !checked) {
            return std::unexpected(backup::backup_folder_error(checked.error()));
        }
        if (auto probed = backup::probe_backup_folder(*fallback); !probed) {
            return std::unexpected(probed.error());
        }
        // Saving nullopt clears the choice. From then on folder_in_effect finds no setting and
        // falls through to the default, which can therefore follow the system's folders later.
        if (auto saved = backup::save_backup_folder_setting(*data_dir, std::nullopt); !saved) {
            return std::unexpected(saved.error());
        }
    }
    log::info(kStorageTarget, "Backup folder set to {}",
              picked ? "a folder the user picked" : "the default");
    // The answer is resolved again from what is now stored, not taken from the argument, so the
    // page shows the folder that later backups will use. Empty text stands for no folder.
    const auto now = folder_in_effect(context, *data_dir);
    return CommandValue(now ? now->string() : std::string());
}

CommandResult reveal_backup_folder(const CommandContext& context) {
    const auto resolved = folder_context(context);
    const auto& folder = resolved.folder;
    if (!folder) {
        return std::unexpected(std::string("No backup folder is set. Choose one in Settings > Backup."));
    }
    // Checked before the desktop is asked to open it, so the user gets the backup folder's own
    // error text for a folder that cannot be used.
    if (auto checked = backup::check_backup_folder(*folder, resolved.missing_documents); !checked) {
        return std::unexpected(backup::backup_folder_error(checked.error()));
    }
    if (auto started = platform::open_with_desktop(*context.app->platform.processes, folder->string());
        !started) {
        return std::unexpected("Could not open the backup folder: " + started.error());
    }
    return CommandValue(nullptr);
}

CommandResult cleanup_old_backups(const CommandContext& context, const std::string& folder) {
    // The folder is checked before the lock is taken.
    const std::filesystem::path path(backup::normalize_folder_path(folder));
    // With an error_code, is_directory reports an unreadable path as false instead of throwing, so
    // such a path gets the same plain refusal as a relative one.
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
    // Files that could not be removed are counted in the reply; the command still succeeds, so the
    // page has to look at this number.
    reply["failed"] = summary->failed;
    return reply;
}

// The switch lives in process memory and starts as false, so after each start the hourly job does
// nothing until set_icloud_backup_enabled turns it on. It is atomic because the command and the
// job read and write it without a common lock.
std::atomic<bool>& automatic_backup_enabled() {
    static std::atomic<bool> enabled{false};
    return enabled;
}

// Takes no backup lock, so the page does not wait for a running backup. The job reads the switch
// again just before it writes, so turning it off can still stop a run that has begun.
CommandResult set_icloud_backup_enabled(const CommandContext&, bool enabled) {
    automatic_backup_enabled() = enabled;
    return CommandValue(nullptr);
}

// Joins the last success and last error times with "|", and a missing time gives an empty side.
// With no state at all the answer is "|", so the separator is present in either case.
CommandResult get_backup_activity(const CommandContext& context) {
    backup::BackupState state;
    if (const auto dir = app_data_dir(context)) state = backup::read_backup_state(*dir);
    return CommandValue(state.last_success_at.value_or("") + "|" + state.last_error_at.value_or(""));
}

CommandValue optional_text(const std::optional<std::string>& text) {
    return text ? CommandValue(*text) : CommandValue(nullptr);
}

// Compares the spelling of the paths after normalizing them, without touching the disk. Links are
// not followed, so two routes to one folder count as different.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// Answers a status even when the keys do not load. The load error goes into password_error, and
// the folder is resolved again with just the installation key, so the page can still show the path
// and the backups.
CommandResult get_sync_status(const CommandContext& context) {
    const auto places = key_places(context);
    auto loaded = load_keys(context);
    std::optional<std::string> password_error;
    backup::BackupContext keys;
    if (loaded) {
        keys = std::move(*loaded);
    } else {
        password_error = std::move(loaded.error());
        keys = backup::resolve_backup_folder(*context.app->platform.known_folders,
                                             places.app_data_dir, context.app->config.identifier,
                                             backup::resolve_installation_key(places));
    }
    std::optional<std::string> last_backup;
    std::uint64_t count = 0;
    // A listing that fails is treated like an empty one. The first listed entry supplies the time
    // of the last backup.
    if (auto listed = backup::list_backup_files(keys); listed && !listed->empty()) {
        count = listed->size();
        last_backup = listed->front().created_at;
    }
    bool folder_custom = false;
    backup::BackupState state;
    if (places.app_data_dir) {
        folder_custom = backup::read_backup_folder_setting(*places.app_data_dir).has_value();
        state = backup::read_backup_state(*places.app_data_dir);
        std::error_code error;
        // Falls back to the recorded state when the listing gave no time. The recorded file must
        // still exist and lie in the folder in effect, if there is one; otherwise a backup in a
        // former folder would be shown as belonging to the current one. When a success time is
        // recorded, a count of 0 becomes 1, so the page does not show a last backup beside zero
        // files.
        if (!last_backup && state.last_backup_file &&
            std::filesystem::exists(*state.last_backup_file, error) &&
            (!keys.folder ||
             same_folder(std::filesystem::path(*state.last_backup_file).parent_path(),
                         *keys.folder))) {
            last_backup = state.last_success_at;
            if (last_backup && count == 0) count = 1;
        }
    }
    CommandValue reply;
    reply["is_available"] = keys.folder.has_value();
    reply["backup_path"] = keys.folder ? CommandValue(keys.folder->string()) : CommandValue(nullptr);
    reply["last_backup"] = optional_text(last_backup);
    reply["backup_count"] = count;
    // Needs both the active flag and at least one loaded key. After a failed key load,
    // password_error is the field that tells the user something is wrong.
    reply["password_protected"] = keys.password_active && !keys.keys.empty();
    reply["last_error"] = optional_text(state.last_error);
    reply["last_error_at"] = optional_text(state.last_error_at);
    reply["password_error"] = optional_text(password_error);
    reply["folder_custom"] = folder_custom;
    return reply;
}

// The file's payload, opened with this installation's keys, the typed password, then the
// earlier keys. Nothing about keys is written beyond what resolving the installation key does.
// A file that does not read as a backup: the reader's words are for the log, not the user.
std::unexpected<std::string> damaged_backup(const std::string& reader_text) {
    log::warn(kStorageTarget, "Restore: the file does not read as a backup: {}", reader_text);
    return std::unexpected("Restore failed: " + std::string(backup::kDamagedBackupText));
}

std::expected<backup::BackupData, std::string> open_restore_file(
    const CommandContext& context, const std::string& path,
    const std::optional<std::string>& password) {
    const auto places = key_places(context);
    backup::BackupContext keys;
    keys.key = backup::resolve_installation_key(places);
    // A keyring that cannot be read is only logged. The file may still open with the installation
    // key, the typed password or a fallback, so a restore should not end here.
    if (auto keyring = backup::load_password_keyring(places.app_data_dir)) {
        keys.keys = std::move(keyring->keys);
    } else {
        log::warn(kStorageTarget, "Restore without saved backup passwords: {}", keyring.error());
    }
    // Keys tried after the usual ones: the key file in the general folder, if it can be read, and
    // then a key derived from the computer and user names. Both are left out when the general
    // folder is unknown.
    std::vector<std::string> fallbacks;
    if (places.general_dir) {
        if (auto general = backup::read_key_file(*places.general_dir)) {
            fallbacks.push_back(std::move(*general));
        }
        fallbacks.push_back(backup::machine_key(places.computer_name, places.user_name));
    }
    auto plain = backup::read_backup_plaintext_with_fallbacks(keys, path, password, fallbacks);
    // The key is wiped right after its last use and before the result is looked at, so the failure
    // returns below are covered too.
    backup::wipe(keys.key);
    if (!plain) {
        const auto kind = plain.error().kind;
        const auto text = backup::backup_folder_error(plain.error());
        // These two kinds return their text without the "Restore failed" prefix, since they ask
        // for a password rather than report a broken restore.
        if (kind == backup::BackupErrorKind::PasswordRequired ||
            kind == backup::BackupErrorKind::WrongPassword) {
            return std::unexpected(text);
        }
        if (kind == backup::BackupErrorKind::Serialization) return damaged_backup(text);
        return std::unexpected("Restore failed: " + text);
    }
    auto data = backup::read_backup_data(*plain);
    // Wiped as soon as it has been parsed, before the parse result is checked, so a file that does
    // not parse leaves no decrypted text in this buffer either.
    backup::wipe(*plain);
    if (!data) {
        return damaged_backup(backup::backup_folder_error(
            backup::backup_error(backup::BackupErrorKind::Serialization, data.error())));
    }
    log::info("marrowtindle_lib::services::file_sync", "Restored backup with {} transcriptions",
              data->payload.transcriptions.size());
    return data;
}

// The current data as an encrypted file, written the way an export is, before a restore
// changes anything.
std::expected<void, std::string> save_current_data(const CommandContext& context) {
    auto data = gather_payload(context, "");
    if (!data) {
        // A database that is not open is reported in its own words, because no safety copy was
        // attempted. This relies on gather_payload giving exactly that text, which the empty
        // prefix above leaves unchanged for other errors as well.
        if (data.error() == services::kDatabaseNotInitialized) return std::unexpected(data.error());
        return std::unexpected(safety_copy_failed(data.error()));
    }
    // The guard ends with this function, so the backup lock is free again before restore_backup
    // takes the database lock for the merge.
    std::lock_guard guard(backup::backup_lock());
    auto keys = load_keys(context);
    if (!keys) return std::unexpected(safety_copy_failed(keys.error()));
    auto written = backup::write_before_restore_copy(*keys, *data,
                                                     context.app->platform.clock->system_now());
    if (!written) return std::unexpected(safety_copy_failed(backup::backup_folder_error(written.error())));
    return {};
}

// The summary carries the counts for the reply, while the history result is kept whole because
// restore_backup also needs its list of failures.
struct MergedData {
    backup::RestoreSummary summary;
    backup::HistoryRestore history;
};

// Steps under the database lock: the user data, the voice commands, then the history.
std::expected<MergedData, std::string> merge_into_database(services::Database& database,
                                                           const backup::BackupPayload& payload) {
    MergedData merged;
    auto& summary = merged.summary;
    // Stays null when the backup holds no user data, and the reply then says null for settings.
    summary.settings = nullptr;
    if (const auto& user = payload.user_data) {
        // An error here returns before the voice commands and the history are touched. An error in
        // the voice commands likewise returns before the history step.
        auto counts = backup::merge_backup_user_data(database, *user);
        if (!counts) return std::unexpected(std::move(counts.error()));
        summary.dictionary = counts->dictionary;
        summary.shortcuts = counts->shortcuts;
        summary.learned_corrections = counts->learned_corrections;
        summary.settings = backup::restored_settings(payload.settings);
        if (!user->voice_commands.empty()) {
            auto imported = services::import_voice_command_rows(database, user->voice_commands, true);
            if (!imported) return std::unexpected("Restore failed: voice commands: " + imported.error());
            summary.voice_commands = imported->added;
            // Skipped rows are not an error: they are logged, and the summary counts just the
            // added ones. If 5 rows come in and 2 are skipped, voice_commands is 3.
            if (imported->skipped > 0) {
                log::info(kStorageTarget,
                          "Restore: {} voice command(s) already here or not allowed, skipped",
                          imported->skipped);
            }
        }
    }
    // Failures come back inside the history result and not as an error of this function, so the
    // counts gathered so far still reach the caller.
    merged.history = backup::restore_history(database, payload.transcriptions);
    summary.transcriptions = merged.history.stored;
    return merged;
}

// Marks a restore as under way from before its first change to its end, whatever the end: only a
// run that is killed in between leaves the mark for the next start.
class RestoreUnderWay {
  public:
    RestoreUnderWay(const CommandContext& context, const std::string& path)
        : app_data_dir_(app_data_dir(context)) {
        if (!app_data_dir_) return;
        // Failing to write the mark is logged and the restore goes on. The mark serves only to
        // offer the restore again after a killed run, so it is not worth refusing one for.
        if (auto marked = backup::write_restore_marker(*app_data_dir_, path,
                                                       context.app->platform.clock->system_now());
            !marked) {
            log::warn(kStorageTarget, "Restore not marked as under way: {}", marked.error());
        }
    }
    // Copying is ruled out because each copy's destructor would remove the mark, possibly while
    // the restore is still running.
    RestoreUnderWay(const RestoreUnderWay&) = delete;
    RestoreUnderWay& operator=(const RestoreUnderWay&) = delete;
    ~RestoreUnderWay() {
        if (app_data_dir_) backup::remove_restore_marker(*app_data_dir_);
    }

  private:
    // Kept from the constructor so the destructor removes the mark from the same folder. When it
    // is unset, neither of them does anything.
    std::optional<std::filesystem::path> app_data_dir_;
};

CommandResult restore_backup(const CommandContext& context, const std::string& path,
                             const std::optional<std::string>& password) {
    // The file is opened and parsed before anything else. A wrong password or a damaged file ends
    // the command here, with no mark written, no safety copy made and the database untouched.
    auto data = open_restore_file(context, path, password);
    if (!data) return std::unexpected(std::move(data.error()));
    // An earlier run's mark gives way to this one's, which goes when this restore ends.
    const RestoreUnderWay under_way(context, path);
    // No merge without a safety copy: if the current data cannot be saved, the restore ends before
    // its first change.
    if (auto saved = save_current_data(context); !saved) return std::unexpected(saved.error());
    std::expected<MergedData, std::string> merged =
        std::unexpected(std::string(services::kDatabaseNotInitialized));
    database_of(context)([&](services::Database* database) {
        if (database != nullptr) merged = merge_into_database(*database, data->payload);
    });
    if (!merged) return std::unexpected(std::move(merged.error()));
    const auto& user = data->payload.user_data;
    // Sent after the database callback has returned, and only when the backup brought vocabulary
    // sets, so listeners are told once the merge is over.
    if (user && !user->vocab_sets.empty()) mt::app::emit_vocab_sets_changed(*context.app);
    const auto& summary = merged->summary;
    // The recognition context is refreshed only if dictionary entries or learned corrections came
    // in. A failed refresh is logged and does not fail the restore, because the data is already
    // stored.
    if (summary.dictionary > 0 || summary.learned_corrections > 0) {
        if (auto refreshed = services::dictionary::update_recognition_context(
                mt::app::dictionary_links(context.app));
            !refreshed) {
            log::warn(kStorageTarget, "Recognition context not refreshed after restore: {}",
                      refreshed.error());
        }
    }
    // Looked at last on purpose: the other data was merged even if some history failed, so the
    // event and the refresh above must happen before the error is returned.
    if (!merged->history.failed.empty()) {
        return std::unexpected(backup::history_failure_text(merged->history));
    }
    CommandValue reply;
    reply["transcriptions"] = summary.transcriptions;
    reply["dictionary"] = summary.dictionary;
    reply["shortcuts"] = summary.shortcuts;
    reply["learned_corrections"] = summary.learned_corrections;
    reply["voice_commands"] = summary.voice_commands;
    reply["settings"] = CommandValue(summary.settings);
    return reply;
}

// A restore an earlier run began and did not end, for the page to offer running it again.
CommandResult get_unfinished_restore(const CommandContext& context) {
    const auto dir = app_data_dir(context);
    // A missing data folder and a folder without a mark both end in the null reply, which tells
    // the page there is nothing to offer.
    const auto unfinished = dir ? backup::unfinished_restore(*dir) : std::nullopt;
    if (!unfinished) return CommandValue(nullptr);
    CommandValue reply;
    reply["backup_path"] = unfinished->backup_path;
    // Only the last part of the path, for display: "/home/me/old.lwb" gives "old.lwb". The full
    // path is sent beside it, as restore_backup needs it to run again.
    reply["file_name"] = std::filesystem::path(unfinished->backup_path).filename().string();
    reply["started_at"] = unfinished->started_at;
    return reply;
}

// Succeeds even without a data folder, since no mark can have been written there in that case.
CommandResult dismiss_unfinished_restore(const CommandContext& context) {
    if (const auto dir = app_data_dir(context)) backup::dismiss_unfinished_restore(*dir);
    return CommandValue(nullptr);
}

// Turns an outcome without a value into a command reply: null for success, and the error text
// unchanged otherwise.
CommandResult reply_null(const std::expected<void, std::string>& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return CommandValue(nullptr);
}

CommandResult set_backup_password(const CommandContext& context, const std::string& password) {
    // Backups and exports load their keys under this same lock, so none of them can read the
    // keyring while the password is being changed.
    std::lock_guard guard(backup::backup_lock());
    return reply_null(backup::set_backup_password(app_data_dir(context), password));
}

CommandResult remove_backup_password(const CommandContext& context) {
    std::lock_guard guard(backup::backup_lock());
    return reply_null(backup::remove_backup_password(app_data_dir(context)));
}


}  // namespace

// One hourly run: reads the data, compares it with what the last backup recorded, and writes a
// file only if something differs. There is no page to answer, so failures go to the backup state,
// where get_sync_status picks them up. A database that is not open ends the run without a record.
void automatic_backup_job(app::AppHandle& app) {
    if (!automatic_backup_enabled()) return;
    // The job runs outside any window's command, so it builds a context of its own to be able to
    // use the same helpers as the commands.
    const CommandContext context{&app, "main"};
    const auto state_dir = app_data_dir(context);
    const auto& clock = *app.platform.clock;
    std::lock_guard guard(backup::backup_lock());
    // Tells a closed database from a payload that failed to build. The empty error that `payload`
    // starts with is never recorded, because a false `open` returns first.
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
    // Recorded as an error here, unlike in create_backup, where the page receives the text
    // directly. This check also has to come before keys->folder is dereferenced in the comparison
    // below.
    if (!keys->folder) {
        return backup::record_backup_error(
            state_dir, "No backup folder is set. Choose one in Settings > Backup.", clock.system_now());
    }
    const auto signature = backup::backup_content_signature(backup::backup_key_tag(*keys), *payload);
    const auto state = state_dir ? backup::read_backup_state(*state_dir) : backup::BackupState{};
    std::error_code error;
    // Skipping needs three things: the last file still exists, it lies in the folder now in
    // effect, and the signature matches. A deleted backup, a new folder or changed content or key
    // tag each lead to a fresh file. The order matters, as last_backup_file is dereferenced only
    // after it is known to be set.
    const bool unchanged =
        state.last_backup_file && std::filesystem::exists(*state.last_backup_file, error) &&
        std::filesystem::path(*state.last_backup_file).parent_path().lexically_normal() ==
            keys->folder->lexically_normal() &&
        state.last_signature == signature;
    if (unchanged) {
        // An earlier failure no longer matters once a current backup is known to be in place, so
        // its text and time are cleared. The other fields of the state are written back as they
        // were read.
        if (state_dir && state.last_error) {
            auto cleared = backup::read_backup_state(*state_dir);
            cleared.last_error.reset();
            cleared.last_error_at.reset();
            backup::write_backup_state(*state_dir, cleared);
        }
        return;
    }
    // Asked again because waiting for the lock and reading the data take time, and the user may
    // have turned automatic backups off meanwhile.
    if (!automatic_backup_enabled()) return;
    backup::BackupData data;
    data.created_at = backup::backup_time_text(clock.system_now());
    data.payload = std::move(*payload);
    // The payload was moved into `data` above, so the signature had to be computed before this
    // point.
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

void remove_backup_leftovers_at_start(app::AppHandle& app) {
    const CommandContext context{&app, "main"};
    const auto dir = app_data_dir(context);
    if (dir) backup::remove_backup_leftovers(*dir);
    const auto folder = folder_context(context).folder;
    // The backup folder is skipped when it is the data folder itself, which has just been cleaned.
    // Without a data folder there is nothing to compare with, and the backup folder is cleaned on
    // its own.
    if (folder && (!dir || folder->lexically_normal() != dir->lexically_normal())) {
        backup::remove_backup_leftovers(*folder);
    }
}

// Parameter names pair by position with the handler's arguments after the context, so "backupPath"
// and "password" must stay in the order restore_backup takes them. Both are text, and swapping
// them would still compile. An OptionalText parameter reaches its handler as an optional, which
// export_transcriptions and set_backup_folder use to choose their defaults.
std::vector<CommandEntry> backup_commands() {
    return {
        blocking(command<Text>("cleanup_old_backups", Async, {"folder"}, cleanup_old_backups)),
        blocking(command<>("create_backup", Async, {}, create_backup)),
        command<>("default_export_path", Sync, {}, default_export_path),
        command<>("dismiss_unfinished_restore", Async, {}, dismiss_unfinished_restore),
        blocking(command<OptionalText>("export_transcriptions", Async, {"exportPath"},
                                       export_transcriptions)),
        command<>("get_backup_activity", Async, {}, get_backup_activity),
        blocking(command<>("get_sync_status", Async, {}, get_sync_status)),
        command<>("get_unfinished_restore", Async, {}, get_unfinished_restore),
        blocking(command<>("remove_backup_password", Async, {}, remove_backup_password)),
        blocking(command<Text, OptionalText>("restore_backup", Async, {"backupPath", "password"},
                                             restore_backup)),
        command<>("reveal_backup_folder", Async, {}, reveal_backup_folder),
        blocking(command<OptionalText>("set_backup_folder", Async, {"folder"}, set_backup_folder)),
        blocking(command<Text>("set_backup_password", Async, {"password"}, set_backup_password)),
        command<nlohmann::json>("set_backup_settings", Async, {"settings"}, set_backup_settings),
        command<bool>("set_icloud_backup_enabled", Async, {"enabled"}, set_icloud_backup_enabled),
    };
}

}  // namespace mt::commands
