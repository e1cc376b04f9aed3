#pragma once
// The computer's host name.

#include <optional>
#include <string>

namespace mt::platform {

// As UTF-8; none when it cannot be read.
std::optional<std::string> host_name();

}  // namespace mt::platform
