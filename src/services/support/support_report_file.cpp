#include "services/support/support_report_file.h"

#include "platform/folder_files.h"
#include "base/text/unicode.h"

#include <system_error>

#include <fmt/format.h>

namespace mt::services {

namespace {

constexpr std::string_view kOnlyText = "The report can only be saved as a .txt file.";
constexpr std::string_view kNoFolder = "That folder does not exist.";
constexpr std::string_view kNewName = "Choose a new file name for the report.";

bool has_text_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 &&
           base::text::equals_ascii_ci(name.substr(dot + 1), "txt");
}

bool exists_without_following(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

}  // namespace

std::expected<void, std::string> save_support_report(std::string_view path_text,
                                                     std::string_view content) {
    const std::filesystem::path path(path_text);
    if (!path.is_absolute() || !has_text_extension(path)) {
        return std::unexpected(std::string(kOnlyText));
    }
    std::error_code error;
    if (!std::filesystem::is_directory(path.parent_path(), error)) {
        return std::unexpected(std::string(kNoFolder));
    }
    const auto folder = platform::open_folder(path.parent_path());
    if (!folder) return std::unexpected(std::string(kNoFolder));
    const std::string name = path.filename().string();
    const auto kind = std::filesystem::symlink_status(path, error).type();
    if (kind == std::filesystem::file_type::directory ||
        platform::folder_entry_kind(*folder, name) == platform::FolderEntryKind::SymbolicLink) {
        return std::unexpected(std::string(kNewName));
    }
    const auto written = platform::write_file_in_folder(*folder, name, content);
    if (written) return {};
    if (written.error().kind == platform::WriteFileFailure::IsSymbolicLink) {
        return std::unexpected(std::string(kNewName));
    }
    return std::unexpected(fmt::format("Could not save the report: {}", written.error().message));
}

std::filesystem::path free_report_path(const std::filesystem::path& folder,
                                       const std::string& file_name) {
    const auto first = folder / file_name;
    if (!exists_without_following(first)) return first;
    std::string stem = file_name;
    if (stem.size() > 3 && stem.ends_with(".txt")) stem.resize(stem.size() - 4);
    for (int number = 2; number <= 999; ++number) {
        const auto candidate = folder / fmt::format("{}-{}.txt", stem, number);
        if (!exists_without_following(candidate)) return candidate;
    }
    return first;
}

}  // namespace mt::services
