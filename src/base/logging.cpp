#include "app/logging.h"

#include "app/log_line.h"
#include "app/logger.h"
#include "platform/posix/signal_safe_file.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace mt::app {

namespace {

struct InstalledLogger {
    LogFilter filter;
    bool colour;
    std::unique_ptr<LogFileWriter> file;
};

// Until start-up installs the real logger, records at info and above go to standard error.
std::atomic<std::shared_ptr<const InstalledLogger>>& installed_logger() {
    static std::atomic<std::shared_ptr<const InstalledLogger>> logger{
        std::make_shared<const InstalledLogger>(
            InstalledLogger{LogFilter::parse(kDefaultLogFilter), false, nullptr})};
    return logger;
}

}  // namespace

void install_logger(LoggerSettings settings) {
    installed_logger().store(std::make_shared<const InstalledLogger>(
        InstalledLogger{std::move(settings.filter), settings.colour, std::move(settings.file)}));
}

void start_logging(const std::optional<std::filesystem::path>& log_folder) {
    LoggerSettings settings;
    settings.filter = LogFilter::from_environment();
    settings.colour = log_style_forces_colour();
    if (log_folder) {
        const auto path = *log_folder / kLogFileName;
        if (auto file = open_log_file(path)) {
            settings.file = std::make_unique<LogFileWriter>(path, std::move(*file));
        } else {
            services::write_to_stderr(fmt::format("Marrowtindle: could not open log file {}: {}\n",
                                                  path.string(), file.error()));
        }
    }
    install_logger(std::move(settings));
}

}  // namespace mt::app

namespace mt::log {

bool enabled(Level level, std::string_view target) noexcept {
    return app::installed_logger().load()->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    const auto logger = app::installed_logger().load();
    try {
        fmt::memory_buffer line;
        app::format_log_line(line, std::chrono::system_clock::now(), level, target, message,
                             logger->colour);
        const std::string_view record(line.data(), line.size());
        if (logger->file) {
            logger->file->write(record);
        } else {
            services::write_to_stderr(record);
        }
    } catch (...) {
        // A record that cannot be built is lost, like a failed write.
    }
}

}  // namespace mt::log
