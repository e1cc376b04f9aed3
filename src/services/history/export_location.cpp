/*
 * Decides whether an export may be written at a path and, if so, hands over the open parent folder
 * with the file name. The folder is opened first, and the later checks ask that open folder rather
 * than the path, so they all concern the same folder.
 */
#include "services/history/export_location.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {

bool path_is_within(const std::filesystem::path& inside, const std::filesystem::path& folder) {
    auto folder_part = folder.begin();
    auto inside_part = inside.begin();
    // Comparing components rather than characters keeps "/home/a/Documents2" out of
    // "/home/a/Documents". The texts are compared as they stand, so links and ".." must be
    // resolved beforehand.
    for (; folder_part != folder.end(); ++folder_part, ++inside_part) {
        // A trailing separator gives an empty last component; it names the folder itself.
        if (folder_part->empty() && std::next(folder_part) == folder.end()) break;
        if (inside_part == inside.end() || *inside_part != *folder_part) return false;
    }
    return true;
}

std::expected<CheckedExportLocation, std::string> check_export_location(
    const std::filesystem::path& path, const std::vector<std::filesystem::path>& allowed_folders) {
    const std::filesystem::path parent = path.parent_path();
    std::string file_name = path.filename().string();
    // A bare "a.json" has no parent, and "/tmp/" has no file name.
    if (parent.empty() || file_name.empty())
        return std::unexpected(std::string(kExportNeedsFolder));

    auto folder = platform::open_folder(parent);
    if (!folder) {
        return std::unexpected(fmt::format(fmt::runtime(kExportFolderUnreadable), folder.error()));
    }
    const auto real_parent = platform::folder_real_path(*folder);
    if (!real_parent) {
        return std::unexpected(
            fmt::format(fmt::runtime(kExportFolderUnreadable), real_parent.error()));
    }

    const bool allowed = std::ranges::any_of(allowed_folders, [&](const auto& candidate) {
        std::error_code error;
        // The parent's real path has its links resolved, so an allowed folder that is itself a
        // link matches only once it is resolved too.
        auto resolved = std::filesystem::canonical(candidate, error);
        return path_is_within(*real_parent, error ? candidate : resolved);
    });
    if (!allowed) return std::unexpected(std::string(kExportOutsideAllowedFolders));

    if (platform::folder_entry_kind(*folder, file_name) ==
        platform::FolderEntryKind::SymbolicLink) {
        return std::unexpected(std::string(kExportPathIsLink));
    }
    return CheckedExportLocation{std::move(*folder), std::move(file_name)};
}

}  // namespace mt::services
