#pragma once

#include <string_view>

namespace mt::app {

// The text without Unicode White_Space at either end. Ill-formed UTF-8 is kept as it is.
std::string_view trim_white_space(std::string_view text);

}  // namespace mt::app
