#pragma once

#include <string_view>

namespace mt::services {

inline constexpr std::string_view kSupportReportUnavailable =
    "Marrowtindle: the support report cannot be built by this version yet.";

// The "--support-report" mode: builds the support report without the application running and
// saves it to the Desktop. Returns the process exit code (0 saved, 1 not saved).
int write_support_report_to_desktop(std::string_view version, std::string_view product_name);

}  // namespace mt::services
