#include "app/lifecycle/support_report_road.h"

#include "platform/linux/media/portaudio_devices.h"
#include "platform/linux/system/known_folders.h"
#include "platform/linux/system/system_facts.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "services/support/support_report_mode.h"

namespace mt::app {

int run_support_report_mode(std::string_view version, std::string_view product_name,
                            std::string_view identifier, std::string_view support_address) {
    const platform::linux_impl::LinuxKnownFolders folders;
    const platform::linux_impl::LinuxSystemFacts facts;
    const auto audio = platform::linux_impl::make_portaudio_capture();
    services::DesktopReportEnvironment environment;
    environment.folders = &folders;
    environment.processes = &platform::system_processes();
    // Linux keeps no application event log: that section stays out of the report.
    environment.facts = {&facts, nullptr, audio.get()};
    environment.show_message = platform::show_blocking_message;
    environment.support_address = std::string(support_address);
    return services::write_support_report_to_desktop(version, product_name, identifier,
                                                     environment);
}

}  // namespace mt::app
