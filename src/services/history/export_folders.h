#pragma once
// The folders export files may be written into: the user's Downloads, Desktop and Documents
// folders, in that order.

#include "platform/known_folders.h"

#include <filesystem>
#include <vector>

namespace mt::services {

// A folder that cannot be resolved is left out, and so is one that is the home folder itself
// (the user-folder settings name the home folder when a folder is switched off): allowing it
// would open every folder below home to exports.
std::vector<std::filesystem::path> export_folders(const platform::KnownFolders& folders);

}  // namespace mt::services
