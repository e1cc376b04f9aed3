#include "app/log_filter.h"

#include "services/text/unicode.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace mt::app {

namespace {

// 0 for "off", 1..5 for error..trace.
std::optional<int> parse_level(std::string_view text) {
    static constexpr std::string_view kNames[] = {"off", "error", "warn", "info", "debug", "trace"};
    for (int i = 0; i < 6; ++i) {
        if (services::text::equals_ascii_ci(text, kNames[i])) return i;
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

LogFilter LogFilter::parse(std::string_view filter_text) {
    LogFilter filter;
    // A text filter after "/" is not supported; only the directives before it count.
    filter_text = filter_text.substr(0, filter_text.find('/'));
    for (;;) {
        const auto comma = filter_text.find(',');
        std::string_view item = services::text::trim_white_space(filter_text.substr(0, comma));
        if (!item.empty()) {
            const auto equals = item.find('=');
            Directive directive;
            if (equals == std::string_view::npos) {
                if (auto level = parse_level(item)) {
                    directive.max_level = *level;
                } else {
                    directive.target = std::string(item);
                    directive.max_level = kMostVerbose;
                }
                filter.directives_.push_back(std::move(directive));
            } else {
                const std::string_view target = item.substr(0, equals);
                const std::string_view level_text = item.substr(equals + 1);
                std::optional<int> level =
                    level_text.empty() ? std::optional<int>(kMostVerbose) : parse_level(level_text);
                if (level) {
                    directive.target = std::string(target);
                    directive.max_level = *level;
                    filter.directives_.push_back(std::move(directive));
                }
            }
        }
        if (comma == std::string_view::npos) break;
        filter_text.remove_prefix(comma + 1);
    }
    if (filter.directives_.empty()) {
        filter.directives_.push_back({"", static_cast<int>(log::Level::Error)});
    }
    std::ranges::stable_sort(filter.directives_, {},
                             [](const Directive& d) { return d.target.size(); });
    return filter;
}

LogFilter LogFilter::from_environment() {
    const auto filter_text = environment_text(kLogLevelVariable);
    if (!filter_text || services::text::trim_white_space(*filter_text).empty()) return parse(kDefaultLogFilter);
    return parse(*filter_text);
}

bool LogFilter::enabled(log::Level level, std::string_view target) const noexcept {
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
        if (target.starts_with(it->target)) return static_cast<int>(level) <= it->max_level;
    }
    return false;
}

bool log_style_forces_colour() {
    const auto style = environment_text(kLogStyleVariable);
    return style &&
           services::text::equals_ascii_ci(services::text::trim_white_space(*style), "always");
}

}  // namespace mt::app
