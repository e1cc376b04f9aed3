/*
 * Settles which folder backups go to and keeps the index of those written. resolve_backup_folder
 * takes the saved setting or else a default and creates nothing; check_backup_folder later creates
 * what may be created, and probe_backup_folder tries out a folder by writing to it. The setting
 * and the index are two JSON files in the application data folder, and the index is read, changed
 * and written back whole. No lock is taken here, so callers have to serialise the work with
 * backup_lock.
 */
#include "services/backup/backup_folder.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "base/text/unicode.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/backup/backup_keys.h"
#include "services/history/uuid_v4.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace mt::services::backup {

namespace {

constexpr std::string_view kBackupFolderLogTarget = "marrowtindle_lib::services::file_sync";
constexpr std::string_view kDefaultFolderName = "Marrowtindle Backups";


std::optional<std::string> read_whole(const std::filesystem::path& path) {
    // A failed read gives nothing, without the reason; the callers then go on as if no setting or
    // index had been stored.
    auto text = platform::read_whole_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Makes one folder for the user alone and answers why not; an existing folder is left as it is.
std::error_code create_owner_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // False without an error means the folder was already there, and the empty error answered then
    // means success. Only a folder made just now gets its permissions replaced.
    if (!std::filesystem::create_directory(folder, error) || error) return error;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return error;
}

}  // namespace

std::string normalize_folder_path(std::string_view text) {
    text = base::text::trim_white_space(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    // The second trim takes the spaces that stood inside the quotes: ' "/srv/Backups/ " ' becomes
    // /srv/Backups/ here and /srv/Backups after the loop.
    std::string out(base::text::trim_white_space(text));
    // A text of three characters or fewer is left alone, which keeps the separator of a drive root
    // such as C:\.
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) {
        // A drive root behind a longer prefix, such as \\?\C:\, keeps its separator as well;
        // without it the path would no longer name the root.
        if (out.ends_with(":\\")) break;
        // The same for a volume root that ends in a closing brace, \\?\Volume{...}\.
        if (out.starts_with("\\\\?\\") && out.ends_with("}\\")) break;
        out.pop_back();
    }
    return out;
}

std::optional<std::filesystem::path> default_backup_folder(const platform::KnownFolders& folders) {
    // The first variable that names an existing absolute folder wins. The backup folder inside it
    // need not exist yet; check_backup_folder can make that one level.
    for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::filesystem::path candidate(value);
        std::error_code error;
        if (candidate.is_absolute() && std::filesystem::is_directory(candidate, error)) {
            return candidate / kDefaultFolderName;
        }
    }
    auto documents = folders.documents();
    if (!documents) return std::nullopt;
    // Documents is not checked for existence here; missing_documents_folder deals with that case.
    return *documents / kDefaultFolderName;
}

std::optional<std::filesystem::path> read_backup_folder_setting(
    const std::filesystem::path& app_data_dir) {
    const auto text = read_whole(app_data_dir / "backup_folder.json");
    if (!text) return std::nullopt;
    // Malformed JSON, a missing or null "folder", and an empty or relative path all give nothing,
    // so resolve_backup_folder falls back to the default.
    const auto value = base::read_strict_json(*text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto folder = value->find("folder");
    if (folder == value->end() || !folder->is_string()) return std::nullopt;
    const auto normalized = normalize_folder_path(folder->get<std::string>());
    const std::filesystem::path path(normalized);
    if (normalized.empty() || !path.is_absolute()) return std::nullopt;
    return path;
}

std::expected<void, std::string> save_backup_folder_setting(
    const std::filesystem::path& app_data_dir, const std::optional<std::filesystem::path>& folder) {
    std::error_code error;
    std::filesystem::create_directories(app_data_dir, error);
    if (error) return std::unexpected("Could not save the backup folder: " + error.message());
    // No folder is stored as null, which read_backup_folder_setting reads as no setting: saving
    // nothing brings the default back.
    nlohmann::json value{{"folder", nullptr}};
    if (folder) value["folder"] = folder->string();
    // By default dump throws on text that is not valid UTF-8, which a path may contain; with
    // `replace` it writes a replacement character instead.
    const auto text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto saved = platform::replace_private_file(app_data_dir / "backup_folder.json", text);
        !saved) {
        return std::unexpected("Could not save the backup folder: " + saved.error());
    }
    return {};
}

std::expected<void, std::string> probe_backup_folder(const std::filesystem::path& folder) {
    const auto shown = folder.string();
    if (!folder.is_absolute()) {
        return std::unexpected("That folder is not available: " + shown +
                               ". Choose a full folder path, such as C:\\Backups.");
    }
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    // The folder is never created here: anything but an existing directory is refused, with a text
    // of its own for a plain file.
    if (std::filesystem::is_regular_file(status)) {
        return std::unexpected("That folder is not available: " + shown +
                               " is a file, not a folder.");
    }
    if (!std::filesystem::is_directory(status)) {
        return std::unexpected("That folder is not available: " + shown +
                               " was not found. Create it first, or choose a folder that exists.");
    }
    // The fresh UUID keeps the truncating open below from hitting a file that is already there, or
    // the test file of another check.
    const auto probe = folder / (".marrowtindle-write-test-" + new_uuid_v4());
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "Marrowtindle backup folder check";
        // Closed before the stream is tested, because the short text may sit in the buffer until
        // then and a full disk would show only now.
        out.close();
        if (!out) {
            // errno is read before the removal, which could change it. EIO stands in for 0, whose
            // text would not describe a failure.
            const int code = errno != 0 ? errno : EIO;
            std::filesystem::remove(probe, error);
            return std::unexpected("Marrowtindle cannot save files in " + shown + ": " +
                                   std::strerror(code));
        }
    }
    // A failed removal is ignored: the folder has already shown that it takes files.
    std::filesystem::remove(probe, error);
    return {};
}

// Fills in the folder, label and key; `keys` and `password_active` keep their defaults.
BackupContext resolve_backup_folder(const platform::KnownFolders& folders,
                                    const std::optional<std::filesystem::path>& app_data_dir,
                                    std::string_view bundle_identifier, std::string key) {
    BackupContext context;
    context.key = std::move(key);
    context.file_label = backup_file_label(bundle_identifier);
    context.app_data_dir = app_data_dir;
    if (app_data_dir) context.folder = read_backup_folder_setting(*app_data_dir);
    if (!context.folder) {
        context.folder = default_backup_folder(folders);
        // Set only for the default folder, so check_backup_folder never makes the missing parent
        // of a folder the user chose.
        if (context.folder) context.missing_documents = missing_documents_folder(folders, *context.folder);
    }
    log::info(kBackupFolderLogTarget, "Backup folder: {}",
              context.folder ? context.folder->string() : std::string("none found"));
    return context;
}

std::optional<std::filesystem::path> missing_documents_folder(
    const platform::KnownFolders& folders, const std::filesystem::path& default_folder) {
    const auto documents = folders.documents();
    const auto home = folders.home();
    // A default inside OneDrive has another parent than Documents and ends here.
    if (!documents || !home || default_folder.parent_path() != *documents) return std::nullopt;
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is missing counts as present
    // and nothing is made in its place.
    if (std::filesystem::symlink_status(*documents, error).type() !=
        std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    // Documents must lie directly in an existing home folder: with home /home/u, /home/u/Documents
    // passes and /mnt/data/Documents does not. The normal form keeps "." parts or doubled
    // separators from spoiling the comparison.
    if (documents->lexically_normal().parent_path() != home->lexically_normal() ||
        !std::filesystem::is_directory(*home, error)) {
        return std::nullopt;
    }
    return *documents;
}

std::expected<void, BackupError> check_backup_folder(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& makeable_parent) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!error && std::filesystem::is_directory(status)) return {};
    // Only a folder known to be missing may be made; one whose status fails in another way is
    // reported as unavailable.
    if (status.type() == std::filesystem::file_type::not_found) {
        const auto parent = folder.parent_path();
        if (makeable_parent && parent == *makeable_parent) {
            // An error_code is true when it holds an error, so a true `made` means the folder was
            // not made.
            if (auto made = create_owner_folder(parent); made) {
                return std::unexpected(
                    backup_path_error(BackupErrorKind::FolderNotWritable, folder, made.message()));
            }
        }
        std::error_code parent_error;
        // Just one level is made: for /mnt/disk/Backups with /mnt/disk missing, the answer is
        // FolderUnavailable. A root path is its own parent, hence the comparison with `folder`.
        if (!parent.empty() && parent != folder &&
            std::filesystem::is_directory(parent, parent_error)) {
            if (auto made = create_owner_folder(folder); made) {
                return std::unexpected(
                    backup_path_error(BackupErrorKind::FolderNotWritable, folder, made.message()));
            }
            return {};
        }
    }
    return std::unexpected(backup_path_error(BackupErrorKind::FolderUnavailable, folder));
}

std::filesystem::path backup_index_path(const std::filesystem::path& app_data_dir) {
    return app_data_dir / "backup_index.json";
}

// A file that cannot be read gives an empty list silently, a damaged one an empty list and a
// warning. A single bad entry discards the whole list, so after damage record_backup_in_index
// writes an index holding just the new backup.
std::vector<IndexEntry> read_backup_index(const std::filesystem::path& index) {
    const auto text = read_whole(index);
    if (!text) return {};
    const auto damaged = [](std::string_view why) {
        log::warn(kBackupFolderLogTarget, "Backup index is damaged and was ignored: {}", why);
        return std::vector<IndexEntry>{};
    };
    const auto value = base::parse_strict_json(*text);
    if (!value) return damaged(value.error());
    if (!value->is_object()) return damaged("expected an object");
    std::vector<IndexEntry> entries;
    const auto list = value->find("entries");
    if (list == value->end()) return entries;
    if (!list->is_array()) return damaged("`entries` is not a list");
    for (const auto& item : *list) {
        if (!item.is_object()) return damaged("an entry is not an object");
        const auto dir = item.find("dir");
        const auto name = item.find("name");
        const auto size = item.find("size");
        if (dir == item.end() || !dir->is_string()) return damaged("missing field `dir`");
        if (name == item.end() || !name->is_string()) return damaged("missing field `name`");
        // An entry without a size is accepted and counts as 0, but a negative, fractional or text
        // size makes the index damaged.
        if (size != item.end() && !size->is_number_unsigned()) return damaged("invalid `size`");
        entries.push_back({dir->get<std::string>(), name->get<std::string>(),
                           size == item.end() ? 0 : size->get<std::uint64_t>()});
    }
    return entries;
}

std::expected<void, std::string> write_backup_index(const std::filesystem::path& index,
                                                    const std::vector<IndexEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        // The braced name and value pairs become one object, and ordered_json keeps the fields in
        // this order.
        list.push_back({{"dir", entry.dir}, {"name", entry.name}, {"size", entry.size}});
    }
    const nlohmann::ordered_json value{{"entries", std::move(list)}};
    // The folder comes first, and if it cannot be made the file is not attempted. The indent of -1
    // puts the JSON on one line.
    if (!make_private_folder(index.parent_path()) ||
        !platform::replace_private_file(
            index, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        return std::unexpected("could not write " + index.string());
    }
    return {};
}

void record_backup_in_index(const BackupContext& context, const std::filesystem::path& folder,
                            const std::string& name, std::uint64_t size) {
    if (!context.app_data_dir) return;
    const auto index = backup_index_path(*context.app_data_dir);
    auto entries = read_backup_index(index);
    const auto dir = folder.string();
    // An earlier entry for the same folder and name goes first, so recording a backup twice leaves
    // one entry, with the newer size, at the end of the list.
    std::erase_if(entries, [&](const IndexEntry& e) { return e.dir == dir && e.name == name; });
    entries.push_back({dir, name, size});
    // A failed write is only logged and the caller is not told, so it cannot fail the backup being
    // recorded.
    if (auto written = write_backup_index(index, entries); !written) {
        log::warn(kBackupFolderLogTarget, "Could not update the backup index: {}", written.error());
    }
}

}  // namespace mt::services::backup
