#pragma once
// Spoken mark words glued to a short label («Recolon», «Dxcomma») split apart, and «kama»
// before a line-break command read as «comma».

#include <string>
#include <string_view>
#include <vector>

namespace mt::services::cleanup {

std::string split_label_words(std::string_view text);

// The first `count` white-space-separated tokens, each stripped of non-letters-or-digits at
// both ends and ASCII-lower-cased.
std::vector<std::string> clean_words_ahead(std::string_view text, std::size_t count);

}  // namespace mt::services::cleanup
