#include "services/process_alive.h"

#include "base/text/unicode.h"
#include "platform/processes.h"

#include <string>

namespace mt::services {

namespace {

std::string lower_file_name(const std::filesystem::path& program) {
    return base::text::ascii_lower(program.filename().string());
}

}  // namespace

bool process_alive(std::uint32_t pid) {
    const platform::Processes& processes = platform::system_processes();
    static const std::string own_name =
        lower_file_name(processes.current_executable().value_or(std::filesystem::path()));
    if (!processes.is_running(pid)) return false;
    // An ended process that its parent has not reaped yet has no program link: it counts as
    // ended, as its exit code would say.
    const auto program = processes.executable_of(pid);
    return program && !own_name.empty() && lower_file_name(*program) == own_name;
}

}  // namespace mt::services
