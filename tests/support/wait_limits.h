#pragma once
// How long a test waits for an event it expects (a line of a program's, a process's end, a
// queued job, an event on a stream) before it fails saying what it awaited. Each of those comes
// within seconds even of a sanitized program on a loaded two-core machine; the limit is far
// above that, and below the test binaries' own ctest limits (five minutes and more), which would
// end the binary without a word of what it waited for.

#include <chrono>

namespace mt::testing {

inline constexpr std::chrono::seconds kEventLimit{120};

}  // namespace mt::testing
