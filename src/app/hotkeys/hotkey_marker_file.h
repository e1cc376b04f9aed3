#pragma once

#include "platform/known_folders.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mt::app {

// "<pid>.json" in the "hotkeys" folder of "Marrowtindle-Shared" under the local application
// data folder, which every edition shares; none when that folder cannot be told.
std::optional<std::filesystem::path> hotkey_marker_path(const platform::KnownFolders& folders,
                                                        std::uint32_t pid);

}  // namespace mt::app
