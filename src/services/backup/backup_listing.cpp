#include "services/backup/backup_listing.h"

#include "services/backup/backup_cleanup.h"
#include "services/backup/encrypted_backup.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace mt::services::backup {

namespace {

// What a file's envelope said, valid while its size and modification time stay.
struct HeaderMemo {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::optional<std::string> created_at;  // none: not a readable backup
};

std::mutex& memo_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::filesystem::path, HeaderMemo>& memos() {
    static std::map<std::filesystem::path, HeaderMemo> memo;
    return memo;
}

std::optional<std::string> read_created_at(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return std::nullopt;
    auto envelope = read_encrypted_backup(file.get());
    if (!envelope) return std::nullopt;
    return std::move(envelope->created_at);
}

std::optional<std::string> created_at_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    {
        std::lock_guard guard(memo_mutex());
        const auto found = memos().find(path);
        if (found != memos().end() && found->second.size == size &&
            found->second.modified == modified) {
            return found->second.created_at;
        }
    }
    auto created_at = read_created_at(path);
    std::lock_guard guard(memo_mutex());
    memos()[path] = HeaderMemo{size, modified, created_at};
    return created_at;
}

bool has_backup_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "lwb";
}

}  // namespace

std::expected<std::vector<BackupFileEntry>, BackupError> list_backup_files(
    const BackupContext& context) {
    if (!context.folder) return std::unexpected(backup_error(BackupErrorKind::NoFolder));
    const auto prefix = backup_name_prefix(context);
    std::vector<BackupFileEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(*context.folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!base::text::is_valid_utf8(name) || !name.starts_with(prefix) ||
            !has_backup_extension(name)) {
            continue;
        }
        if (auto created_at = created_at_of(it->path())) {
            entries.push_back({it->path(), std::move(*created_at)});
        }
    }
    if (error) return std::unexpected(backup_error(BackupErrorKind::Io, error.message()));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupFileEntry& a, const BackupFileEntry& b) {
                         return a.created_at > b.created_at;
                     });
    return entries;
}

}  // namespace mt::services::backup
