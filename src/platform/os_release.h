#pragma once
// The operating system's own release information (the os-release file).

#include <optional>
#include <string>

namespace mt::platform {

// The text of /etc/os-release, else of /usr/lib/os-release; none when neither can be read.
std::optional<std::string> read_os_release();

}  // namespace mt::platform
