#pragma once
// Saving a report the page built to the file the user chose, and the Desktop file name the
// command-line mode picks.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mt::services {

// The checks in order: a ".txt" name on an absolute path, an existing parent folder, no folder
// or link at the path; then the content replaces the file's. The file is written relative to the
// checked folder and never through a link.
std::expected<void, std::string> save_support_report(std::string_view path,
                                                     std::string_view content);

// `file_name` in `folder` when nothing is there, else the first free "<name>-N.txt" for N from
// 2 to 999, else `file_name` again (replaced).
std::filesystem::path free_report_path(const std::filesystem::path& folder,
                                       const std::string& file_name);

}  // namespace mt::services
