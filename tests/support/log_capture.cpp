#include "support/log_capture.h"

#include "app/lifecycle/log_settings.h"
#include "base/logger.h"
#include "platform/posix/log_file_writer.h"

#include <fstream>

namespace mt::testing {

LogCapture::LogCapture(std::filesystem::path file) : file_(std::move(file)) {
    base::LoggerSettings settings;
    settings.filter = app::parse_log_filter("trace");
    auto opened = platform::open_log_file(file_);
    settings.sink = std::make_unique<platform::LogFileWriter>(file_, std::move(*opened),
                                                              platform::kLogRotationBytes, false);
    base::install_logger(std::move(settings));
}

LogCapture::~LogCapture() { base::install_logger({}); }

std::vector<std::string> LogCapture::lines() const {
    std::ifstream in(file_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool LogCapture::has_message(const std::string& message) const {
    for (const auto& line : lines()) {
        const auto end = line.find("] ");
        if (end != std::string::npos && line.substr(end + 2) == message) return true;
    }
    return false;
}

}  // namespace mt::testing
