#pragma once
// Release tables for tests. Every test binary starts with the offline table, so no test reaches
// the published model hosts; a test that downloads installs a table pointing at its loopback
// server and puts the offline table back when it ends.

#include <filesystem>
#include <string>

#include "services/engines/model_catalog.h"

namespace mt::testing {

// The built-in table with every download address removed: the repositories with their
// revisions, the Parakeet, live-typing and speaker-label download bases and the vendor server. Sizes and
// digests stay as released.
services::ReleaseValues offline_release_values();

// The offline table whose Whisper entry `name` accepts `model` (a test-made model): its size
// and digest. For tests that run the program's parts in their own process.
services::ReleaseValues offline_release_values_accepting(const std::string& name, const std::filesystem::path& model);

// Writes `file`, a release-values file of the simulated desktop that accepts `model` as the
// Whisper file `name`, and answers the environment entry that names it.
std::string sim_release_values_accepting(const std::filesystem::path& file, const std::string& name,
                                         const std::filesystem::path& model);

// Installs `values` for the life of the guard, then the offline table again.
class ScopedReleaseValues {
  public:
    explicit ScopedReleaseValues(services::ReleaseValues values) { services::install_release_values(std::move(values)); }
    ~ScopedReleaseValues() { services::install_release_values(offline_release_values()); }
    ScopedReleaseValues(const ScopedReleaseValues&) = delete;
    ScopedReleaseValues& operator=(const ScopedReleaseValues&) = delete;
};

}  // namespace mt::testing
