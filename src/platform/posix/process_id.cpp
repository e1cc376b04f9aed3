/*
 * Gives getpid's answer as an unsigned 32-bit number.
 */
#include "platform/posix/process_id.h"

#include <unistd.h>

namespace mt::platform {

std::uint32_t current_process_id() noexcept { return static_cast<std::uint32_t>(getpid()); }

}  // namespace mt::platform
