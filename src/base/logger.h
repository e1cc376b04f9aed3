#pragma once
// Installs the process-wide logger behind the facade of base/logging.h.

#include "base/log_filter.h"
#include "base/log_sink.h"

#include <memory>

namespace mt::base {

struct LoggerSettings {
    LogFilter filter;
    bool colour = false;
    // Where the records go; without a sink every record goes to standard error only.
    std::unique_ptr<LogSink> sink;
};

void install_logger(LoggerSettings settings);

}  // namespace mt::base
