#pragma once
// sherpa-onnx ends the whole process on some damaged model files (it calls _Exit on bad
// metadata or token counts, and onnxruntime aborts on others), so every new model set is first
// tried in a child process. The verdict is kept per set, keyed by each file's size and
// modification time and, when those changed, by its SHA-256 digest.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mt::services {

// The trial the child runs: create the recognizer and decode one second of silence.
using ModelTrial = std::function<std::expected<void, std::string>()>;

// Answers the cached verdict for these files, or runs `trial` in a child process once and
// remembers its verdict. The error names what the library refused. A child that does not
// finish within `limit` is stopped; that outcome is not remembered.
std::expected<void, std::string> check_model_set_in_child(const std::vector<std::filesystem::path>& files,
                                                          const ModelTrial& trial,
                                                          std::chrono::seconds limit = std::chrono::seconds(180));

// How many child trials have run in this process (for tests of the cache).
std::size_t model_trials_run();

}  // namespace mt::services
