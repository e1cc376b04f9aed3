#include "services/support/support_report_mode.h"

#include <cstdio>

namespace mt::services {

int write_support_report_to_desktop(std::string_view, std::string_view) {
    // The report builder is not part of this build; say so instead of pretending to succeed.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kSupportReportUnavailable.size()),
                 kSupportReportUnavailable.data());
    return 1;
}

}  // namespace mt::services
