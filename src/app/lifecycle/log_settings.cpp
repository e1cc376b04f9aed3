#include "app/lifecycle/log_settings.h"

#include "base/logger.h"
#include "platform/posix/signal_safe_file.h"
#include "platform/posix/log_file_writer.h"
#include "base/text/unicode.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace mt::app {

namespace {

// 0 for "off", 1..5 for error..trace.
std::optional<int> parse_level(std::string_view text) {
    static constexpr std::string_view kNames[] = {"off", "error", "warn", "info", "debug", "trace"};
    for (int i = 0; i < 6; ++i) {
        if (base::text::equals_ascii_ci(text, kNames[i])) return i;
    }
    return std::nullopt;
}

constexpr int kMostVerbose = static_cast<int>(log::Level::Trace);

std::optional<std::string> environment_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

base::LogFilter parse_log_filter(std::string_view filter_text) {
    std::vector<base::LogFilter::Directive> directives;
    // A text filter after "/" is not supported; only the directives before it count.
    filter_text = filter_text.substr(0, filter_text.find('/'));
    for (;;) {
        const auto comma = filter_text.find(',');
        std::string_view item = base::text::trim_white_space(filter_text.substr(0, comma));
        if (!item.empty()) {
            const auto equals = item.find('=');
            base::LogFilter::Directive directive;
            if (equals == std::string_view::npos) {
                if (auto level = parse_level(item)) {
                    directive.max_level = *level;
                } else {
                    directive.target = std::string(item);
                    directive.max_level = kMostVerbose;
                }
                directives.push_back(std::move(directive));
            } else {
                const std::string_view target = item.substr(0, equals);
                const std::string_view level_text = item.substr(equals + 1);
                std::optional<int> level =
                    level_text.empty() ? std::optional<int>(kMostVerbose) : parse_level(level_text);
                if (level) {
                    directive.target = std::string(target);
                    directive.max_level = *level;
                    directives.push_back(std::move(directive));
                }
            }
        }
        if (comma == std::string_view::npos) break;
        filter_text.remove_prefix(comma + 1);
    }
    return base::LogFilter(std::move(directives));
}

base::LogFilter log_filter_from_environment() {
    const auto filter_text = environment_text(kLogLevelVariable);
    if (!filter_text || base::text::trim_white_space(*filter_text).empty()) {
        return parse_log_filter(kDefaultLogFilter);
    }
    return parse_log_filter(*filter_text);
}

bool log_style_forces_colour() {
    const auto style = environment_text(kLogStyleVariable);
    return style && base::text::equals_ascii_ci(base::text::trim_white_space(*style), "always");
}

void start_logging(const std::optional<std::filesystem::path>& log_folder) {
    base::LoggerSettings settings;
    settings.filter = log_filter_from_environment();
    settings.colour = log_style_forces_colour();
    if (log_folder) {
        const auto path = *log_folder / platform::kLogFileName;
        if (auto file = platform::open_log_file(path)) {
            settings.sink = std::make_unique<platform::LogFileWriter>(path, std::move(*file));
        } else {
            platform::write_to_stderr(fmt::format("Marrowtindle: could not open log file {}: {}\n",
                                                  path.string(), file.error()));
        }
    }
    base::install_logger(std::move(settings));
}

}  // namespace mt::app
