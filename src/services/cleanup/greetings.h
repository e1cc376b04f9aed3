#pragma once
// The full stop that earlier stages put after a letter's sign-off («Best regards.», «Mary.»)
// removed, when the text is a letter and its last line is a sign-off.

#include <string>
#include <string_view>
#include <vector>

namespace mt::services::cleanup {

std::string fix_greeting_signoff_punctuation(std::string_view text);
bool all_name_shaped(const std::vector<std::string_view>& words);
bool contains_standalone_word(const std::vector<std::string_view>& words);

}  // namespace mt::services::cleanup
