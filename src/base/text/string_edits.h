#pragma once
// Plain byte-string edits shared by the stages: replacing every occurrence of a literal,
// collapsing runs of spaces and joining pieces.

#include <string>
#include <string_view>
#include <vector>

namespace mt::base::text {

// Replaces every non-overlapping occurrence of `from`, left to right, in one pass: «,,,»
// with ",," -> "," gives ",,".
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Replaces two spaces by one until no two spaces stand together.
void collapse_double_spaces(std::string& text);

// The pieces with `separator` between each two.
std::string join(const std::vector<std::string_view>& pieces, std::string_view separator);

}  // namespace mt::base::text
