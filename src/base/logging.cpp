#include "base/logging.h"

#include "base/log_line.h"
#include "base/logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace mt::base {

namespace {

struct InstalledLogger {
    LogFilter filter;
    bool colour;
    std::unique_ptr<LogSink> sink;
};

// Until start-up installs the real logger, records at info and above go to standard error.
std::atomic<std::shared_ptr<const InstalledLogger>>& installed_logger() {
    static std::atomic<std::shared_ptr<const InstalledLogger>> logger{
        std::make_shared<const InstalledLogger>(InstalledLogger{LogFilter(), false, nullptr})};
    return logger;
}

}  // namespace

void install_logger(LoggerSettings settings) {
    installed_logger().store(std::make_shared<const InstalledLogger>(
        InstalledLogger{std::move(settings.filter), settings.colour, std::move(settings.sink)}));
}

}  // namespace mt::base

namespace mt::log {

bool enabled(Level level, std::string_view target) noexcept {
    return base::installed_logger().load()->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    const auto logger = base::installed_logger().load();
    try {
        fmt::memory_buffer line;
        base::format_log_line(line, std::chrono::system_clock::now(), level, target, message,
                              logger->colour);
        const std::string_view record(line.data(), line.size());
        if (logger->sink) {
            logger->sink->write(record);
        } else {
            // Standard error is unbuffered: the record reaches it whole, at once.
            (void)std::fwrite(record.data(), 1, record.size(), stderr);
        }
    } catch (...) {
        // A record that cannot be built is lost, like a failed write.
    }
}

}  // namespace mt::log
