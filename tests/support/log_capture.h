#pragma once
// Sends every log record to a file of the test's own while it lives, then restores the
// standard-error logger.

#include <filesystem>
#include <string>
#include <vector>

namespace mt::testing {

class LogCapture {
  public:
    explicit LogCapture(std::filesystem::path file);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some line ends with `message` (the part after "] ").
    bool has_message(const std::string& message) const;

  private:
    std::filesystem::path file_;
};

}  // namespace mt::testing
