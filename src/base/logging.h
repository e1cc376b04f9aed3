#pragma once
// The process-wide logging facade. Every subsystem logs with a target (its module path, such as
// "marrowtindle_lib::commands::transcription") and a level; the installed logger decides where
// the record goes and whether it passes the level filter.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace mt::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// True when a record of this level and target would be written.
bool enabled(Level level, std::string_view target) noexcept;

// Writes one record. Never fails towards the caller.
void write(Level level, std::string_view target, std::string_view message) noexcept;

template <class... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) noexcept {
    if (!enabled(level, target)) return;
    try {
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
        // A record that cannot be formatted is dropped, like a failed write.
    }
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) noexcept {
    record(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) noexcept {
    record(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) noexcept {
    record(Level::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) noexcept {
    record(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) noexcept {
    record(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace mt::log
