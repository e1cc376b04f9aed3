#pragma once
// Reading a file whole, the one way every part of the program does it. The file-fault seam's
// Read step makes it fail, as a failing drive would.

#include <expected>
#include <filesystem>
#include <string>

namespace mt::platform {

enum class FileReadFault { Missing, Unreadable };

// The whole file; Missing only when it does not exist. A folder or any other thing that
// cannot be read is Unreadable.
std::expected<std::string, FileReadFault> read_whole_file(const std::filesystem::path& path);

}  // namespace mt::platform
