/*
 * Reads the text of the system's os-release file, trying /usr/lib when the one in /etc cannot be
 * read.
 */
#include "platform/os_release.h"

#include "platform/posix/whole_file.h"

namespace mt::platform {

std::optional<std::string> read_os_release() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto text = read_whole_file(path)) return std::move(*text);
    }
    return std::nullopt;
}

}  // namespace mt::platform
