/*
 * Reads, writes, removes and probes small files, turning file-system errors into an empty, false
 * or ignored result.
 */
#include "services/engines/state_files.h"

#include "platform/clock.h"
#include "platform/posix/whole_file.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace mt::services::state_files {

std::optional<std::string> read(const std::filesystem::path& path) {
    auto content = platform::read_whole_file(path);
    if (!content) return std::nullopt;
    return std::move(*content);
}

bool write(const std::filesystem::path& path, std::string_view content) {
    std::error_code ignored;
    // A failure here needs no report: without the folder the open below fails and the function
    // returns false.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing before the test brings out write errors that would otherwise surface only when the
    // stream closes, after the answer was given.
    out.flush();
    return static_cast<bool>(out);
}

void remove(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

uint64_t unix_now() { return platform::system_unix_seconds(); }

}  // namespace mt::services::state_files
