#include "app/hotkeys/hotkey_marker_file.h"

#include "app/hotkeys/hotkey_markers.h"

namespace mt::app {

std::optional<std::filesystem::path> hotkey_marker_path(const platform::KnownFolders& folders,
                                                        std::uint32_t pid) {
    const auto local = folders.local_app_data();
    if (!local) return std::nullopt;
    return marker_file_in(hotkey_marker_dir_in(*local), pid);
}

}  // namespace mt::app
