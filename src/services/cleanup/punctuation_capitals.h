#pragma once
// Spacing around marks and line breaks, the pronoun «I», sentence capitals and a closing full
// stop; with the extra pass, acronym case and bare «am»/«pm» clock times.

#include <string>
#include <string_view>

namespace mt::services::cleanup {

std::string clean_punctuation_and_capitals(std::string_view text, bool extra_formatting);
void push_word_with_acronym_case(std::string& word, std::string& out);

}  // namespace mt::services::cleanup
