#pragma once
// Opening an import's file: only a regular file is read. A pipe, device or folder under an
// audio name is refused at once instead of blocking the single import slot on a read that
// never ends.

#include "platform/posix/signal_safe_file.h"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace mt::platform {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileClose>;

struct RegularFile {
    OpenFile file;
    std::uint64_t size = 0;
};

inline constexpr std::string_view kNotARegularFile = "this is not a regular file (a folder, pipe or device)";

// A descriptor for reading that does not wait for a writer when the path names a pipe;
// closed when the file cannot be opened (errno says why).
platform::UniqueFd open_without_waiting(const std::filesystem::path& path) noexcept;

// The file opened for reading, with its size; on failure the system's description, or
// kNotARegularFile.
std::expected<RegularFile, std::string> open_regular_file(const std::filesystem::path& path);

}  // namespace mt::platform
