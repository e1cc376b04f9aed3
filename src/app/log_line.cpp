#include "app/log_line.h"

#include "services/support/rfc3339_text.h"

#include <iterator>

namespace mt::app {

namespace {

constexpr std::string_view kLevelNames[] = {"", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
constexpr std::string_view kLevelColours[] = {"",         "\x1b[31m", "\x1b[33m",
                                              "\x1b[32m", "\x1b[34m", "\x1b[36m"};
constexpr std::string_view kColourReset = "\x1b[0m";
constexpr std::string_view kContinuationIndent = "\n    ";

void append(fmt::memory_buffer& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

}  // namespace

void format_log_line(fmt::memory_buffer& out, std::chrono::system_clock::time_point time,
                     log::Level level, std::string_view target, std::string_view message,
                     bool colour) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    services::Rfc3339Text stamp;
    services::format_rfc3339(seconds, 0, std::nullopt, services::FractionDigits::None, stamp);
    const auto index = static_cast<std::size_t>(level);

    out.push_back('[');
    append(out, stamp.view());
    out.push_back(' ');
    if (colour) append(out, kLevelColours[index]);
    append(out, kLevelNames[index]);
    if (colour) append(out, kColourReset);
    out.push_back(' ');
    append(out, target);
    append(out, "] ");
    for (;;) {
        const auto line_end = message.find('\n');
        append(out, message.substr(0, line_end));
        if (line_end == std::string_view::npos) break;
        append(out, kContinuationIndent);
        message.remove_prefix(line_end + 1);
    }
    out.push_back('\n');
}

}  // namespace mt::app
