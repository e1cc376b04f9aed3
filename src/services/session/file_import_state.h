#pragma once

#include <atomic>

namespace mt::services {

// The audio-file import's state: running while an import runs, cancel requested once
// cancel_file_import has marked it (the import watches for that at its next check), finishing
// once it has passed its last cancel point.
enum FileImportState : int {
    kFileImportIdle = 0,
    kFileImportRunning = 1,
    kFileImportCancelRequested = 2,
    kFileImportFinishing = 3,
};

inline std::atomic<int> file_import_state{kFileImportIdle};

}  // namespace mt::services
