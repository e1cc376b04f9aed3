#pragma once
// Word splitting and the small word tests that decide whether a capital is the recogniser's
// title-case habit or marks a name.

#include <string_view>
#include <vector>

#include "services/cleanup/spelling_mode.h"

namespace mt::services::cleanup {

// Words of letters and digits joined by "'", "-" or U+2019; a word never ends with a joiner.
std::vector<WordToken> split_case_words(std::string_view text);

bool is_title_case_word(std::string_view word);
bool is_sentence_start(std::string_view text, std::size_t offset);
bool is_common_word(std::string_view lower_word);
bool is_spoken_command_pair(std::string_view text, const WordToken& a, const WordToken& b);
bool is_modal_before_common_word(const std::vector<WordToken>& words, std::string_view text,
                                 std::size_t index);
bool is_likely_name_at(const std::vector<WordToken>& words, std::string_view text, std::size_t index);

bool is_address_word(std::string_view lower_word);
// The gap between two words holds only spaces.
bool only_spaces_between(std::string_view text, const WordToken& a, const WordToken& b);

}  // namespace mt::services::cleanup
