/*
 * Writes an export to a path after checking first its extension and then its folder.
 * write_export_file does both checks and passes the resulting location to write_checked_export,
 * which does the writing and turns platform errors into messages.
 */
#include "services/history/export_file.h"

#include "base/text/unicode.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::array<std::string_view, 6> kExportExtensions = {"json", "csv", "txt",
                                                               "md",   "srt", "vtt"};

}  // namespace

// "a/b.tar.gz" gives "gz", and ".json" gives none because its only dot comes first. "notes." gives
// an empty text, which matches no entry in kExportExtensions.
std::optional<std::string> file_name_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

std::expected<void, std::string> write_export_file(
    std::string_view path, std::string_view content,
    const std::vector<std::filesystem::path>& allowed_folders) {
    const auto extension = file_name_extension(path);
    const bool known = extension && std::ranges::any_of(kExportExtensions, [&](auto allowed) {
                           return base::text::equals_ascii_ci(*extension, allowed);
                       });
    if (!known) return std::unexpected(std::string(kExportExtensionRefused));

    auto location = check_export_location(std::filesystem::path(path), allowed_folders);
    if (!location) return std::unexpected(location.error());

    return write_checked_export(*location, content);
}

// Checks neither the extension nor the folder itself, so the location must come from
// check_export_location.
std::expected<void, std::string> write_checked_export(const CheckedExportLocation& location,
                                                      std::string_view content) {
    auto written = platform::write_file_in_folder(location.folder, location.file_name, content);
    if (written) return {};
    if (written.error().kind == platform::WriteFileFailure::IsSymbolicLink) {
        return std::unexpected(std::string(kExportPathIsLink));
    }
    // fmt::runtime turns off the compile-time check of the format, so the placeholders in
    // kExportWriteFailed must fit this single argument.
    return std::unexpected(fmt::format(fmt::runtime(kExportWriteFailed), written.error().message));
}

}  // namespace mt::services
