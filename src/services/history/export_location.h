#pragma once
// Where an export file may be written: only into the user's Downloads, Desktop or Documents
// folder or a folder below them, and never through a symbolic link. The check keeps the
// folder it approved open, so the write lands in that very folder.

#include "platform/folder_files.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

inline constexpr std::string_view kExportNeedsFolder = "Choose a folder for the export.";
inline constexpr std::string_view kExportFolderUnreadable = "Could not open the chosen folder: {}";
inline constexpr std::string_view kExportOutsideAllowedFolders =
    "Save the export in your Downloads, Desktop or Documents folder.";
inline constexpr std::string_view kExportPathIsLink =
    "Choose a different file name for the export.";

// An approved place: the open parent folder and the file name inside it.
struct CheckedExportLocation {
    platform::FolderHandle folder;
    std::string file_name;
};

// The checks in their order: a parent folder is named; it can be opened and resolved; it lies
// inside one of `allowed_folders` (each resolved too, or used as given when it cannot be);
// nothing at the path is a symbolic link. The error is the sentence for the user.
std::expected<CheckedExportLocation, std::string> check_export_location(
    const std::filesystem::path& path, const std::vector<std::filesystem::path>& allowed_folders);

// True when `inside` is `folder` or lies below it, comparing whole path components.
bool path_is_within(const std::filesystem::path& inside, const std::filesystem::path& folder);

}  // namespace mt::services
