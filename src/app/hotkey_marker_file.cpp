#include "app/hotkey_marker_file.h"

#include <string>

namespace mt::app {

std::optional<std::filesystem::path> hotkey_marker_path(const platform::KnownFolders& folders,
                                                        std::uint32_t pid) {
    const auto local = folders.local_app_data();
    if (!local) return std::nullopt;
    return *local / "Marrowtindle-Shared" / "hotkeys" / (std::to_string(pid) + ".json");
}

}  // namespace mt::app
