#pragma once
// Open-file descriptors: the program raises its own soft limit as far as the hard limit
// allows, and the page server keeps its connections below what is left of it.

#include <cstddef>

namespace mt::platform {

// Raises the soft RLIMIT_NOFILE to the hard limit; a refusal leaves the limit as it was.
void raise_open_file_limit() noexcept;

// How many more descriptors the process may open now: the soft limit less those in use.
// None counted (the folder of open descriptors cannot be read) gives the soft limit.
std::size_t descriptors_left() noexcept;

}  // namespace mt::platform
