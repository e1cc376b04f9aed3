#pragma once
// The "--support-report" mode: builds the support report without the application running,
// saves it to the Desktop and says where in a message box.

#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "services/support/system_facts_collector.h"

#include <string_view>

namespace mt::services {

struct DesktopReportEnvironment {
    const platform::KnownFolders* folders = nullptr;
    const platform::Processes* processes = nullptr;
    SystemFactSources facts;
    platform::BlockingMessageBox show_message;
    std::string support_address;
};

// Returns the process exit code: 0 saved, 1 not saved.
int write_support_report_to_desktop(std::string_view version, std::string_view product_name,
                                    std::string_view identifier,
                                    const DesktopReportEnvironment& environment);

}  // namespace mt::services
