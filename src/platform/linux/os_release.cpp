#include "platform/os_release.h"

#include <fstream>
#include <sstream>

namespace mt::platform {

std::optional<std::string> read_os_release() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        if (!in.bad()) return text.str();
    }
    return std::nullopt;
}

}  // namespace mt::platform
