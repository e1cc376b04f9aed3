#pragma once
// The writer of every export file the pages build (history, dictionary, shortcuts, voice
// commands, audit log, import reports): the content goes only into an allowed folder and only
// under one of the export extensions.

#include "services/history/export_location.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

inline constexpr std::string_view kExportExtensionRefused =
    "Exports must be saved as a .json, .csv, .txt, .md, .srt or .vtt file.";
inline constexpr std::string_view kExportWriteFailed = "Could not save the file: {}";

// The text after the last "." of the path's file name; none for a name without a ".", a name
// whose only "." is its first character, "." and "..", or a path without a file name.
std::optional<std::string> file_name_extension(std::string_view path);

// Writes the content into an approved location. A symbolic link put at the name after the
// check is refused with the same sentence as one found by the check, and is not followed.
std::expected<void, std::string> write_checked_export(const CheckedExportLocation& location,
                                                      std::string_view content);

// `write_export_file`: checks the extension (ASCII case ignored), then the location against
// `allowed_folders` (Downloads, Desktop, Documents), then writes the content's bytes, creating
// the file or emptying an existing one. The error is the sentence for the user.
std::expected<void, std::string> write_export_file(
    std::string_view path, std::string_view content,
    const std::vector<std::filesystem::path>& allowed_folders);

}  // namespace mt::services
