#pragma once
// The embedded phoneme lists are lines of tab-separated fields: each line's first field and the
// rest after its first tab, for the lines that have one.

#include <string_view>

namespace mt::services::correction {

template <typename Visit>
void for_each_tab_line(std::string_view text, Visit visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const auto tab = line.find('\t');
        if (tab != std::string_view::npos && tab + 1 < line.size())
            visit(line.substr(0, tab), line.substr(tab + 1));
    }
}

}  // namespace mt::services::correction
