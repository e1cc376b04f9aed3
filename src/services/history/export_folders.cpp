/*
 * Builds the list of folders exports may go into, leaving out any that leads to the home folder.
 * Both sides of that comparison are resolved first, but the list returned keeps each folder as it
 * was given.
 */
#include "services/history/export_folders.h"

#include <optional>
#include <system_error>

namespace mt::services {
namespace {

// The folder with links resolved as far as it exists, and without a trailing separator.
std::filesystem::path resolved(const std::filesystem::path& folder) {
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(folder, error);
    if (error) path = folder;
    path = path.lexically_normal();
    // Normalizing "/home/a/" keeps its last separator, which would make it differ from "/home/a".
    // The root "/" has no relative part and stays unchanged.
    if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    return path;
}

}  // namespace

std::vector<std::filesystem::path> export_folders(const platform::KnownFolders& folders) {
    const auto home = folders.home();
    const auto home_resolved = home ? std::optional(resolved(*home)) : std::nullopt;
    std::vector<std::filesystem::path> allowed;
    for (const auto& folder : {folders.downloads(), folders.desktop(), folders.documents()}) {
        if (!folder) continue;
        if (home_resolved && resolved(*folder) == *home_resolved) continue;
        allowed.push_back(*folder);
    }
    return allowed;
}

}  // namespace mt::services
