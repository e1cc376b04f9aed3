#include "services/backup/backup_leftovers.h"

#include "base/logging.h"
#include "platform/posix/process_id.h"
#include "services/process_alive.h"

#include <charconv>
#include <system_error>

namespace mt::services::backup {
namespace {

constexpr std::string_view kMarker = ".lwb.tmp-";

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint32_t> backup_temporary_owner(std::string_view name) {
    if (!name.starts_with("backup_") && !name.starts_with("before-restore_")) return std::nullopt;
    const std::size_t marker = name.rfind(kMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(marker + kMarker.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, dash);
    if (!all_digits(pid) || !all_digits(rest.substr(dash + 1))) return std::nullopt;
    std::uint32_t owner = 0;
    const auto parsed = std::from_chars(pid.data(), pid.data() + pid.size(), owner);
    if (parsed.ec != std::errc() || parsed.ptr != pid.data() + pid.size()) return std::nullopt;
    return owner;
}

std::uint64_t remove_backup_leftovers(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return 0;
    const auto self = platform::current_process_id();
    std::uint64_t removed = 0;
    for (const auto& entry : entries) {
        const auto owner = backup_temporary_owner(entry.path().filename().string());
        if (!owner || *owner == self || process_alive(*owner)) continue;
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
        if (std::filesystem::remove(entry.path(), ignored)) ++removed;
    }
    if (removed > 0) {
        log::info("marrowtindle_lib::services::file_sync", "Removed {} unfinished backup file(s) left by an earlier run",
                  removed);
    }
    return removed;
}

}  // namespace mt::services::backup
