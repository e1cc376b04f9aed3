#pragma once
// A child's output read line by line on a thread of its own, so that the caller can wait for
// the next line with a deadline.

#include "platform/posix/child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace mt::services {

struct LineRead {
    std::string text;  // without the carriage returns and line feeds at its end
};
struct LinesClosed {};
struct LineReadFailed {
    std::string error;
};
struct LineTimedOut {};
using LineOutcome = std::variant<LineRead, LinesClosed, LineReadFailed, LineTimedOut>;

class TimedLineReader {
  public:
    struct Channel;
    explicit TimedLineReader(std::shared_ptr<Channel> channel);
    ~TimedLineReader();
    TimedLineReader(TimedLineReader&&) noexcept;
    TimedLineReader& operator=(TimedLineReader&&) noexcept;

    // The next line, the end of the stream, the thread's read error, or nothing by the
    // deadline (a later call may still get a line). After Closed or Failed, always Closed.
    LineOutcome read_line_until(std::chrono::steady_clock::time_point deadline);

  private:
    std::shared_ptr<Channel> channel_;
    bool closed_ = false;
};

// Starts the thread that reads `pipe` (taken over) to its end.
TimedLineReader spawn_timed_line_reader(platform::PipeEnd pipe, std::string_view thread_name);

}  // namespace mt::services
