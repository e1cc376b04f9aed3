#pragma once
// A model file checked against the release's record before anything loads it, whether it was
// downloaded or placed by hand: its size first, then its SHA-256. The digest of a large file is
// read once per (path, size, modification time) and remembered beside the file, so that a later
// start answers at once. A file that is not the expected one is moved aside, never deleted: it
// may be the only copy the user has.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "services/engines/model_files.h"

namespace mt::services {

// The start of every text that tells a file is not the one the release names.
inline constexpr std::string_view kNotTheExpectedFile = "This is not the expected file: ";

enum class ModelFileState { missing, ready, wrong_file };

struct ModelFileCheck {
    ModelFileState state = ModelFileState::missing;
    uint64_t size = 0;    // of the file found
    std::string sha256;   // its digest, when one was read
    std::string problem;  // for a wrong file: "This is not the expected file: ..."
};

// Bytes read so far of the total; called once per block read.
using HashProgress = std::function<void(uint64_t read, uint64_t total)>;

// "<file>.checked": the remembered digest, "<size> <modification time> <sha256>".
std::filesystem::path remembered_digest_path(const std::filesystem::path& file);

// The file's SHA-256. A digest remembered for the same size and modification time answers
// without reading; a digest read is remembered (a folder that cannot be written is read again
// next time).
std::expected<std::string, std::string> remembered_sha256(const std::filesystem::path& path,
                                                          const HashProgress& progress = {});

// Records `sha256` as the digest of the file as it is now; false when it could not be recorded.
bool remember_sha256(const std::filesystem::path& path, const std::string& sha256);

// What lies at `path` against `expected`: missing (nothing, or not a regular file), a wrong file
// (another size, or another digest where one is known), or ready.
ModelFileCheck check_model_file(const std::filesystem::path& path, const ModelFile& expected,
                                const HashProgress& progress = {});

// Moves a wrong file to "<name>.wrong-<UTC time>" beside it and answers the text the screen
// shows: what is wrong, where the file now is, and how to go on. Logs both.
std::string set_aside_wrong_file(const std::filesystem::path& path, const ModelFile& expected,
                                 const ModelFileCheck& check,
                                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// check_model_file, with a wrong file set aside: its `problem` is then set_aside_wrong_file's
// text. Ready means the file may be used; anything else leaves nothing at `path`.
ModelFileCheck check_and_set_aside(const std::filesystem::path& path, const ModelFile& expected,
                                   const HashProgress& progress = {});

}  // namespace mt::services
