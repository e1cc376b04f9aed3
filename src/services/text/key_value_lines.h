#pragma once
// Small "key=value" line files (the unclean-exit notice, the session markers).

#include <optional>
#include <string_view>

namespace mt::services::text {

// The value of the first line that begins with `key` (at the very start of the line), trimmed
// of white space; none without such a line.
std::optional<std::string_view> first_line_value(std::string_view text, std::string_view key);

}  // namespace mt::services::text
