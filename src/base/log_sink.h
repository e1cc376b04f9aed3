#pragma once
// Where the installed logger's records go: the program log file, or a test's capture. A sink
// is called from any thread, and must never fail towards the caller.

#include <string_view>

namespace mt::base {

class LogSink {
  public:
    virtual ~LogSink() = default;
    // Writes one whole, formatted record (its line end included).
    virtual void write(std::string_view record) noexcept = 0;
};

}  // namespace mt::base
