/*
 * Lists the files whose names have the backup shape, sorts them newest first and goes through the
 * list in two stages: the first counts off the readable ones that stay, the second deletes the
 * readable ones after them. Names only pick the candidates; read_backup_header decides before a
 * file is kept or deleted. The backup index is brought into line last, from what was really kept
 * and deleted. The caller must hold backup_lock throughout.
 */
#include "services/backup/backup_cleanup.h"

#include "base/logging.h"
#include "services/backup/backup_folder.h"
#include "services/backup/backup_pruning.h"
#include "services/backup/encrypted_backup.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace mt::services::backup {

namespace {

constexpr std::string_view kBackupCleanupLogTarget = "marrowtindle_lib::services::file_sync";

struct Candidate {
    // `size` is 0 when it could not be read; such a file can still be kept or deleted but adds
    // nothing to freed_bytes.
    std::string name;
    std::uint64_t size = 0;
};

}  // namespace

std::string backup_name_prefix(const BackupContext& context) {
    std::string prefix = "backup_";
    if (context.file_label) prefix += *context.file_label + "_";
    return prefix;
}

bool is_backup_file_name(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    const auto rest = name.substr(prefix.size());
    // A '0' stands for any digit, every other character for itself. As the length must match too,
    // the bare prefix "backup_" does not take in labelled files:
    // "backup_app_20240131_235959_123.lwb" leaves 27 characters, not 23.
    constexpr std::string_view kShape = "00000000_000000_000.lwb";
    if (rest.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const bool digit = kShape[i] == '0';
        if (digit ? (rest[i] < '0' || rest[i] > '9') : rest[i] != kShape[i]) return false;
    }
    return true;
}

bool read_backup_header(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    return file && read_encrypted_backup(file.get()).has_value();
}

std::expected<CleanupSummary, std::string> cleanup_old_backups(const BackupContext& context,
                                                               std::string_view folder_text) {
    const std::filesystem::path folder(normalize_folder_path(folder_text));
    std::error_code error;
    if (folder.empty() || !folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
        return std::unexpected(std::string("Choose the folder that holds your backups."));
    }
    const auto prefix = backup_name_prefix(context);
    std::vector<Candidate> candidates;
    std::filesystem::directory_iterator it(folder, error);
    // The whole list is gathered before anything is deleted, so a listing that fails part way
    // deletes nothing. A failed increment ends the loop and leaves its reason in `error`.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!base::text::is_valid_utf8(name) || !is_backup_file_name(name, prefix)) continue;
        std::error_code kind_error;
        if (it->is_directory(kind_error) || it->is_symlink(kind_error)) continue;
        std::error_code size_error;
        const auto size = it->file_size(size_error);
        candidates.push_back({name, size_error ? 0 : size});
    }
    if (error) return std::unexpected("Could not clean up that folder: " + error.message());
    // The names share one prefix and carry fixed-width times, so descending text order is newest
    // first: 20240201 comes before 20240131.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.name > b.name; });

    CleanupSummary summary;
    const auto dir = folder.string();
    std::vector<IndexEntry> kept_entries;
    std::size_t walked = 0;
    // Unreadable files are stepped over without counting towards the limit. With a limit of 10 and
    // 12 files, the third unreadable, `walked` ends at 11 and only the last file is left for
    // deletion; with too few readable files it reaches the end and nothing is deleted.
    for (; walked < candidates.size() && summary.kept < kKeptBackups; ++walked) {
        if (!read_backup_header(folder / candidates[walked].name)) continue;
        ++summary.kept;
        kept_entries.push_back({dir, candidates[walked].name, candidates[walked].size});
    }
    std::vector<std::string> deleted;
    for (std::size_t i = walked; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        const auto path = folder / candidate.name;
        if (!read_backup_header(path)) {
            log::info(kBackupCleanupLogTarget, "Leaving {} alone: it is not a readable backup",
                      candidate.name);
            continue;
        }
        std::error_code removed_error;
        if (std::filesystem::remove(path, removed_error)) {
            ++summary.removed;
            summary.freed_bytes += candidate.size;
            deleted.push_back(candidate.name);
        } else if (!removed_error) {
            // The file was already gone: its index entry must go too, but it does not count as
            // removed.
            deleted.push_back(candidate.name);
        } else {
            log::warn(kBackupCleanupLogTarget, "Could not remove old backup {}: {}", candidate.name,
                      removed_error.message());
            ++summary.failed;
        }
    }
    if (context.app_data_dir) {
        const auto index = backup_index_path(*context.app_data_dir);
        auto entries = read_backup_index(index);
        // Entries of other folders stay. `dir` is compared as text, in the same folder.string()
        // form that record_backup_in_index stores.
        std::erase_if(entries, [&](const IndexEntry& e) {
            return e.dir == dir && std::find(deleted.begin(), deleted.end(), e.name) != deleted.end();
        });
        for (auto& entry : kept_entries) {
            const bool present = std::any_of(entries.begin(), entries.end(), [&](const IndexEntry& e) {
                return e.dir == entry.dir && e.name == entry.name;
            });
            if (!present) entries.push_back(std::move(entry));
        }
        if (auto written = write_backup_index(index, entries); !written) {
            log::warn(kBackupCleanupLogTarget, "Could not update the backup index: {}",
                      written.error());
        }
    }
    return summary;
}

}  // namespace mt::services::backup
