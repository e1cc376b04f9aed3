/*
 * Recognises scannable files by extension and walks a folder into a ScanFileList. The support
 * check and the file kind both rest on scan_type_index, which returns a position in kScanTypes, so
 * the switch in scan_file_kind and the order of that array must change together. The walk passes
 * one list down through its recursion, and once the capped flag is set the levels still open
 * return as well.
 */
#include "services/document_terms/scan_files.h"

#include "base/text/unicode.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace mt::services::document_terms {
namespace fs = std::filesystem;
namespace {

// The text after the last dot of the last component, when that dot is not its first character.
std::optional<std::string_view> extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    // ".pdf" has no extension, while "notes." has an empty one, which matches no entry of
    // kScanTypes.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return std::string_view(name).substr(dot + 1);
}

std::optional<std::size_t> scan_type_index(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto extension = extension_of(name);
    if (!extension) return std::nullopt;
    for (std::size_t i = 0; i < kScanTypes.size(); ++i) {
        if (base::text::equals_ascii_ci(*extension, kScanTypes[i])) return i;
    }
    return std::nullopt;
}

}  // namespace

bool ScanFileList::add(const fs::path& file) { 
    if (!seen.insert(file).second) return false;
    files.push_back(file);
    return true;
}

bool is_supported_scan_file(const fs::path& path) { return scan_type_index(path).has_value(); }

ScanFileKind scan_file_kind(const fs::path& path) {
    // An unsupported file falls back to index 0 and so reads as PlainText; is_supported_scan_file
    // is what tells the two apart.
    switch (scan_type_index(path).value_or(0)) {
        case 0:
        case 1:
        case 2: return ScanFileKind::PlainText;
        case 3: return ScanFileKind::WordDocument;
        case 4: return ScanFileKind::Pdf;
        default: return ScanFileKind::Picture;
    }
}

void collect_scan_files(const fs::path& folder, unsigned depth, ScanFileList& list) {
    if (depth > kFolderDepthLimit || list.capped) return;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    std::vector<fs::path> names;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        // A listing that breaks off midway still yields the names gathered so far.
        if (error) break;
        names.push_back(entries->path());
    }
    // All entries share the folder, so comparing the names' bytes is the path order.
    std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const auto& entry : names) {
        if (list.files.size() >= kFileListLimit) {
            list.capped = true;
            return;
        }
        if (entry.filename().native().starts_with('.')) continue;
        // symlink_status looks at the link itself, so a link to a parent folder cannot send the
        // walk round in circles.
        const auto status = fs::symlink_status(entry, error);
        if (error || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            collect_scan_files(entry, depth + 1, list);
            if (list.capped) return;
        } else if (fs::is_regular_file(status) && is_supported_scan_file(entry)) {
            // A pipe or device with a document's name would block the reader's open.
            list.add(entry);
        }
    }
}

std::string scan_display_name(const fs::path& path) {
    const auto name = path.filename();
    // A path that ends in a separator, such as "/data/", has an empty last component.
    if (name.empty()) return base::text::to_valid_utf8(path.native());
    return base::text::to_valid_utf8(name.native());
}

}  // namespace mt::services::document_terms
