/*
 * Raises the process's open-file limit and measures what is left of it. Raising copies the hard
 * limit into the soft one; measuring subtracts the entries of /proc/self/fd from the soft limit,
 * stopping at 0.
 */
#include "platform/posix/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace mt::platform {

void raise_open_file_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t descriptors_left() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const std::size_t soft = limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1)
                                                             : static_cast<std::size_t>(limit.rlim_cur);
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return soft;
    std::size_t open = 0;
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and "..". With a soft limit of 1024 and 11 entries counted, 1014 descriptors
        // are left.
        if (entry->d_name[0] != '.') ++open;
    }
    ::closedir(folder);
    // The folder's own descriptor was counted too.
    return soft - std::min(soft, open > 0 ? open - 1 : 0);
}

}  // namespace mt::platform
