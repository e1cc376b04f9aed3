#pragma once
// Sends every log record to a file of the test's own and reads the lines back; the default
// logger returns when the capture ends.

#include "app/logger.h"
#include "desktop_test_support.h"

#include <string>
#include <vector>

namespace mt::app {

class LogCapture {
  public:
    LogCapture() {
        const auto path = dir_.path() / "test.log";
        LoggerSettings settings;
        settings.filter = LogFilter::parse("debug");
        settings.file = std::make_unique<LogFileWriter>(path, open_log_file(path).value(),
                                                        kLogRotationBytes, false);
        install_logger(std::move(settings));
        path_ = path;
    }
    ~LogCapture() { install_logger(LoggerSettings{}); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const std::string text = read_file(path_);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    // The messages that contain `needle`, in order.
    std::vector<std::string> matching(std::string_view needle) const {
        std::vector<std::string> out;
        for (auto& line : lines()) {
            if (line.find(needle) != std::string::npos) out.push_back(line);
        }
        return out;
    }

    bool contains(std::string_view needle) const { return !matching(needle).empty(); }

    // Index of the first line holding `needle`, or -1.
    int index_of(std::string_view needle) const {
        auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].find(needle) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

  private:
    TempDir dir_;
    std::filesystem::path path_;
};

}  // namespace mt::app
