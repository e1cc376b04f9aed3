#pragma once
// Installs the process-wide logger behind the facade of base/logging.h.

#include "platform/posix/log_file_writer.h"
#include "base/log_filter.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace mt::base {

struct LoggerSettings {
    LogFilter filter;
    bool colour = false;
    // The log file; without one every record goes to standard error only.
    std::unique_ptr<LogFileWriter> file;
};

void install_logger(LoggerSettings settings);

}  // namespace mt::base
