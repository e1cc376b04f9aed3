#pragma once

#include "platform/known_folders.h"

#include <filesystem>
#include <optional>

namespace mt::services {

// The folder of the log files, session markers and crash history, shared by every edition:
// "Marrowtindle/logs" under the local application-data folder; none when that folder cannot be
// told. Only computes the path.
std::optional<std::filesystem::path> log_folder_path(const platform::KnownFolders& folders);

}  // namespace mt::services
