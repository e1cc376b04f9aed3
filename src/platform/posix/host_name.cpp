/*
 * Fetches the host name, keeping the buffer's last byte zero so that the text is terminated.
 */
#include "platform/posix/host_name.h"

#include <unistd.h>

namespace mt::platform {

std::optional<std::string> host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
}

}  // namespace mt::platform
