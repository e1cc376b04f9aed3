#pragma once
// What a run made in shared folders (the temporary folder, the runtime folder) and must take
// away again. The program ends with an immediate exit that runs no destructor, so whoever makes
// such a file or folder registers it here and the exit removes it.

#include <filesystem>

namespace mt::platform {

enum class ExitRemoval {
    Whole,        // a file, or a folder with everything in it
    IfEmpty,      // a folder others may share: removed only once nothing is left in it
};

// Registers `path` for removal at exit. Thread-safe.
void remove_at_exit(const std::filesystem::path& path, ExitRemoval how = ExitRemoval::Whole);

// Removes what was registered, the latest first, and forgets it; errors ignored.
void remove_registered_at_exit();

}  // namespace mt::platform
