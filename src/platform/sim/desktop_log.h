#pragma once
// A record of what reached the simulated desktop's other applications, one JSON object a line,
// appended to a file for checks and demonstrations from outside the process: pastes, typed keys,
// clipboard changes, focus changes and the focused field's text after each change. The file
// holds dictated text, so it is made only when asked for, private to the user.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::platform::sim {

class DesktopLog {
  public:
    // Opens `file` for appending, creating it with mode 0600; a link at the path is refused.
    static std::expected<std::unique_ptr<DesktopLog>, std::string> open(
        const std::filesystem::path& file);
    ~DesktopLog();
    DesktopLog(const DesktopLog&) = delete;
    DesktopLog& operator=(const DesktopLog&) = delete;

    // Appends `line` whole, in one write.
    void write(const nlohmann::ordered_json& line);

  private:
    explicit DesktopLog(int descriptor) : descriptor_(descriptor) {}
    std::mutex mutex_;
    int descriptor_ = -1;
};

// UTF-8 for the log's texts; an unpaired surrogate becomes U+FFFD.
std::string desktop_log_text(std::u16string_view units);

}  // namespace mt::platform::sim
