#pragma once
// The "--support-report" start: the report written to the Desktop with this computer's own
// folders, facts and microphones, before anything of the application exists.

#include <string_view>

namespace mt::app {

// The process exit code: 0 saved, 1 not saved.
int run_support_report_mode(std::string_view version, std::string_view product_name,
                            std::string_view identifier, std::string_view support_address);

}  // namespace mt::app
