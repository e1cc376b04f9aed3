#pragma once

#include <string_view>

namespace mt::services {

// The value of a team pack file's "format" member. The word-list reader refuses JSON files that
// carry it, so it lives apart from the pack reader and writer.
inline constexpr std::string_view kPackFormatTag = "marrowtindle-pack";

}  // namespace mt::services
