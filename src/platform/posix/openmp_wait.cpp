#include "platform/posix/openmp_wait.h"

#include <cstdlib>
#include <unistd.h>

namespace mt::platform {

void restart_with_passive_openmp_wait(char** argv) {
    if (std::getenv(kOpenMpWaitVariable) != nullptr) return;
    if (::setenv(kOpenMpWaitVariable, "PASSIVE", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // The fresh start failed: this run keeps the runtime's own policy.
}

}  // namespace mt::platform
