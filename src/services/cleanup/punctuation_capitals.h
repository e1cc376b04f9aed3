#pragma once
// Spacing around marks and line breaks, the pronoun «I», sentence capitals and a closing full
// stop; with the extra pass, acronym case and bare «am»/«pm» clock times.

#include <string>
#include <string_view>

#include "services/cleanup/held_texts.h"

namespace mt::services::cleanup {

// With `held`, a held text counts as the text it stands for: one that opens a sentence gets the
// sentence's capital, one that ends the take its closing full stop, and its length counts
// towards the full stop's threshold.
std::string clean_punctuation_and_capitals(std::string_view text, bool extra_formatting, HeldTexts* held = nullptr);
void push_word_with_acronym_case(std::string& word, std::string& out);

}  // namespace mt::services::cleanup
