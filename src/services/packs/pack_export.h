#pragma once
// Exporting a team pack: the user's chosen sets (their own terms only, never the built-in
// edition terms they left unchanged), optionally the terms in no set, and chosen shortcuts,
// written into an allowed folder.

#include "services/history/database_access.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::packs {

inline constexpr std::string_view kPackExtensionRefused = "Packs are saved as a .mtpack file.";
inline constexpr std::string_view kPackSaveFailed = "Could not save the pack: {}";
inline constexpr std::string_view kPackDictionaryReadFailed = "Failed to read the dictionary: {}";
inline constexpr std::string_view kPackShortcutReadFailed = "Failed to read shortcuts: {}";

struct PackExportRequest {
    std::string path;
    std::string name;
    std::vector<std::string> sets;  // set names, in the order the file lists them
    bool include_unsorted = false;  // the terms in no set, as a set named after the pack
    std::vector<std::string> shortcut_ids;
};

// Counted from the pack as written.
struct PackExportCounts {
    std::uint64_t sets = 0;
    std::uint64_t terms = 0;
    std::uint64_t shortcuts = 0;
};

// Checks the extension, the location (against `allowed_folders`) and the name before it reads
// anything; holds the database lock only while it reads. The file is written through a
// temporary file renamed over the name, so a failed write leaves an earlier file whole.
std::expected<PackExportCounts, std::string> export_pack(
    const WithDatabase& with_database, const std::vector<std::filesystem::path>& allowed_folders,
    const PackExportRequest& request);

}  // namespace mt::services::packs
