#pragma once
// The word tests the engines' merges of decoded texts use: the key two words are compared by,
// the end of a sentence and a lower-case start.

#include <string>
#include <string_view>

namespace mt::services::engine_text {

// The Unicode letters and digits of a word, lower-cased; everything else dropped.
std::string alphanumeric_key(std::string_view word);

bool ends_with_sentence_end(std::string_view word);
bool starts_with_lowercase_letter(std::string_view word);

}  // namespace mt::services::engine_text
