#include "services/support/support_report_mode.h"

#include "platform/posix/secret_files.h"
#include "services/support/edition_label.h"
#include "services/support/log_folder.h"
#include "services/support/report_privacy_filter.h"
#include "services/support/support_report_file.h"
#include "services/support/support_report_text.h"

#include <fmt/format.h>

namespace mt::services {

namespace {

constexpr std::string_view kBoxTitle = "Marrowtindle support report";

template <class T>
std::optional<std::filesystem::path> known(const std::expected<T, std::string>& folder) {
    if (!folder) return std::nullopt;
    return *folder;
}

std::expected<void, std::string> write_report(const std::filesystem::path& path,
                                              std::string_view text) {
    if (auto written = platform::replace_private_file(path, text); !written) {
        return std::unexpected(
            fmt::format("Could not write {}: {}", path.string(), written.error()));
    }
    return {};
}

struct ReportPlace {
    std::filesystem::path folder;
    std::string_view saved_line;
};

// The Desktop, made when it is missing (many desktops without xdg-user-dirs have none); the home
// folder when it cannot be made.
ReportPlace report_place(const std::filesystem::path& desktop,
                         const std::optional<std::filesystem::path>& home) {
    constexpr std::string_view kOnDesktop = "The support report was saved to your Desktop:";
    std::error_code error;
    if (std::filesystem::symlink_status(desktop, error).type() !=
        std::filesystem::file_type::not_found) {
        return {desktop, kOnDesktop};
    }
    if (std::filesystem::create_directories(desktop, error) || !home) return {desktop, kOnDesktop};
    return {*home, "There is no Desktop folder, so the support report was saved to your home folder:"};
}

}  // namespace

int write_support_report_to_desktop(std::string_view version, std::string_view product_name,
                                    std::string_view identifier,
                                    const DesktopReportEnvironment& environment) {
    const auto& folders = *environment.folders;
    SupportReportInputs inputs;
    inputs.log_folder = log_folder_path(folders);
    inputs.version = std::string(version);
    inputs.edition = edition_from_product_name(product_name);
    inputs.program_path = known(environment.processes->current_executable());
    if (const auto roaming = folders.roaming_app_data()) inputs.data_folder = *roaming / identifier;
    inputs.user_folder = known(folders.home());
    collect_system_facts(inputs, environment.facts);
    inputs.made_at = report_clock_now();

    const auto fail = [&](const std::string& reason) {
        environment.show_message(kBoxTitle, fmt::format("The report could not be saved.\n\n{}", reason));
        return 1;
    };
    const auto desktop = folders.desktop();
    if (!desktop) return fail("Could not find the Desktop folder.");
    auto place = report_place(*desktop, inputs.user_folder);
    const std::string text = format_support_report(inputs);
    const auto path = free_report_path(place.folder, support_report_file_name(inputs.made_at));
    if (auto written = write_report(path, text); !written) return fail(written.error());

    environment.show_message(
        kBoxTitle,
        fmt::format("{}\n{}\n\nNothing was sent. Open the file, then paste it into an email to {}.",
                    place.saved_line, redact_log_text(path.string(), inputs.user_folder),
                    environment.support_address));
    return 0;
}

}  // namespace mt::services
