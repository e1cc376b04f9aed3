#pragma once
// Plain byte-string edits shared by the stages: replacing every occurrence of a literal and
// collapsing runs of spaces.

#include <string>
#include <string_view>

namespace mt::services::text {

// Replaces every non-overlapping occurrence of `from`, left to right, in one pass: «,,,»
// with ",," -> "," gives ",,".
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Replaces two spaces by one until no two spaces stand together.
void collapse_double_spaces(std::string& text);

}  // namespace mt::services::text
