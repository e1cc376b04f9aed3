#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::app {

// The first `n` characters (Unicode scalar values) of a UTF-8 text, or all of it when shorter.
// Never splits a character.
std::string truncate_chars(std::string_view text, std::size_t n);

// Characters (Unicode scalar values) in a UTF-8 text.
std::size_t count_chars(std::string_view text);

}  // namespace mt::app
