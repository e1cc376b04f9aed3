#pragma once
// Installs the process-wide logger behind the facade of app/logging.h.

#include "app/log_file_writer.h"
#include "app/log_filter.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace mt::app {

struct LoggerSettings {
    LogFilter filter = LogFilter::parse(kDefaultLogFilter);
    bool colour = false;
    // The log file; without one every record goes to standard error only.
    std::unique_ptr<LogFileWriter> file;
};

void install_logger(LoggerSettings settings);

// Start of logging: opens "marrowtindle.log" in the log folder (standard error only when there
// is no folder or the file cannot be opened) and installs the logger configured from the
// environment.
void start_logging(const std::optional<std::filesystem::path>& log_folder);

}  // namespace mt::app
