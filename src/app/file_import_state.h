#pragma once

#include <atomic>

namespace mt::app {

// The audio-file import's state: running while an import runs, cancel requested once
// cancel_file_import has marked it; the import watches for the cancel at its next check.
enum FileImportState : int { kFileImportIdle = 0, kFileImportRunning = 1, kFileImportCancelRequested = 2 };

inline std::atomic<int> file_import_state{kFileImportIdle};

}  // namespace mt::app
