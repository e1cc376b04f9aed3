#include "base/log_filter.h"

#include <algorithm>

namespace mt::base {

LogFilter::LogFilter() : directives_{{"", static_cast<int>(log::Level::Info)}} {}

LogFilter::LogFilter(std::vector<Directive> directives) : directives_(std::move(directives)) {
    if (directives_.empty()) directives_.push_back({"", static_cast<int>(log::Level::Error)});
    std::ranges::stable_sort(directives_, {}, [](const Directive& d) { return d.target.size(); });
}

bool LogFilter::enabled(log::Level level, std::string_view target) const noexcept {
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
        if (target.starts_with(it->target)) return static_cast<int>(level) <= it->max_level;
    }
    return false;
}

}  // namespace mt::base
