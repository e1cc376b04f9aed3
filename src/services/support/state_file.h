#pragma once

#include <filesystem>
#include <string_view>

namespace mt::services {

// Writes `text` to a temporary file beside `path` and renames it over `path`, so a reader never
// sees half a file. False when either step fails (the temporary file is then removed).
bool write_file_replacing(const std::filesystem::path& path, std::string_view text);
// The same for a file only its user may read or write (0600 from before the text goes in).
bool write_private_file_replacing(const std::filesystem::path& path, std::string_view text);

}  // namespace mt::services
