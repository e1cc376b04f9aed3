#include "app/logging.h"

#include <cstdio>
#include <string>

namespace mt::log {

// Until the shell installs the file logger, records at info and above go to standard error.
bool enabled(Level level, std::string_view) noexcept { return level <= Level::Info; }

void write(Level level, std::string_view target, std::string_view message) noexcept {
    static constexpr const char* kNames[] = {"", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
    std::fprintf(stderr, "[%s %.*s] %.*s\n", kNames[static_cast<int>(level)],
                 static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()),
                 message.data());
}

}  // namespace mt::log
