#pragma once
// Which files a document scan reads: the ten file types it understands, and the walk that
// turns a chosen folder into files (sorted by bytes, depth-first, links and dot names skipped).

#include <array>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::document_terms {

inline constexpr std::size_t kFileListLimit = 500;
inline constexpr unsigned kFolderDepthLimit = 8;

inline constexpr std::array<std::string_view, 10> kScanTypes = {
    "txt", "md", "markdown", "docx", "pdf", "png", "jpg", "jpeg", "tif", "tiff"};

enum class ScanFileKind { PlainText, WordDocument, Pdf, Picture };

struct ScanFileList {
    std::vector<std::filesystem::path> files;
    // Paths compared component by component (doubled separators make no difference).
    std::set<std::filesystem::path> seen;
    bool capped = false;

    // Lists the file once; false when it was already listed.
    bool add(const std::filesystem::path& file);
};

// The kind by the extension of the last path component (ASCII case ignored), or none.
bool is_supported_scan_file(const std::filesystem::path& path);
ScanFileKind scan_file_kind(const std::filesystem::path& path);

// Appends the supported files under `folder`; never fails.
void collect_scan_files(const std::filesystem::path& folder, unsigned depth, ScanFileList& list);

// The last component of the path, invalid characters replaced; the whole path when it has none.
std::string scan_display_name(const std::filesystem::path& path);

}  // namespace mt::services::document_terms
