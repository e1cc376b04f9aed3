/*
 * Walks the text line by line and cuts the key off the first line that starts with it.
 */
#include "services/text/key_value_lines.h"

#include "base/text/unicode.h"

namespace mt::services::text {

std::optional<std::string_view> first_line_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The key must bring its own separator: "pid=" turns "pid= 42" into "42".
        if (line.starts_with(key)) return base::text::trim_white_space(line.substr(key.size()));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace mt::services::text
