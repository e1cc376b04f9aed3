/*
 * Appends the fixed log subfolder to the local application-data path, or passes on its absence.
 */
#include "services/support/log_folder.h"

namespace mt::services {

std::optional<std::filesystem::path> log_folder_path(const platform::KnownFolders& folders) {
    const auto local = folders.local_app_data();
    if (!local) return std::nullopt;
    return *local / "Marrowtindle" / "logs";
}

}  // namespace mt::services
