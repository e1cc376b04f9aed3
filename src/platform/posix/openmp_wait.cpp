/*
 * Gives the OpenMP runtime a default wait policy through the environment.
 */
#include "platform/posix/openmp_wait.h"

#include <cstdlib>

namespace mt::platform {

void choose_passive_openmp_wait() { ::setenv(kOpenMpWaitVariable, "PASSIVE", 0); }

}  // namespace mt::platform
