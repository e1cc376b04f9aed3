#include "app/lifecycle/private_folders.h"

#include "app/hotkeys/hotkey_markers.h"
#include "base/logging.h"
#include "platform/posix/private_files.h"

#include <vector>

namespace mt::app {

void narrow_program_folders(const AppHandle& app) {
    std::vector<std::filesystem::path> folders;
    if (auto data = app.app_data_dir()) {
        folders.push_back(*data);
        // The downloaded models: someone else's copy of them may have left it open.
        folders.push_back(*data / "models");
    }
    if (auto logs = app.log_folder()) {
        folders.push_back(logs->parent_path());
        folders.push_back(*logs);
    }
    if (auto local = app.platform.known_folders->local_app_data()) {
        const auto markers = hotkey_marker_dir_in(*local);
        folders.push_back(markers.parent_path());
        folders.push_back(markers);
    }
    for (const auto& folder : folders) {
        const auto narrowed = platform::narrow_folder_to_owner(folder);
        if (!narrowed) {
            log::warn("marrowtindle_lib", "Could not make {} private: {}", folder.string(),
                      narrowed.error());
        } else if (*narrowed) {
            log::info("marrowtindle_lib", "Made {} private to this user (it was {:o})",
                      folder.string(), **narrowed);
        }
    }
}

}  // namespace mt::app
