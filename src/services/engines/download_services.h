#pragma once
// What a model download needs of the running program: the event emitter the windows hear, the
// scheduler every pause, lock poll and timing goes through, and (for tests) the TLS trust anchor
// and the file lock.

#include "base/task_scheduler.h"
#include "platform/file_lock.h"
#include "services/engines/event_emitter.h"

#include <filesystem>
#include <functional>
#include <string>

namespace mt::services {

struct DownloadServices {
    EventEmitter emit;
    base::TaskScheduler* tasks = nullptr;  // required
    // A PEM file of certificates trusted instead of the system's; empty for the system's.
    std::string trust_anchor_file;
    // Locks the download's lock file; empty for the platform's exclusive file lock.
    std::function<platform::FileLockResult(const std::filesystem::path&)> lock_file;
};

}  // namespace mt::services
