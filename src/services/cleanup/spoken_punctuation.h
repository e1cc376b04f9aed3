#pragma once
// Spoken punctuation and layout words («comma», «new paragraph», «open quote») turned into
// marks and line breaks, unless the neighbouring words show the word itself is meant.

#include <string>
#include <string_view>

namespace mt::services::cleanup {

std::string convert_spoken_punctuation(std::string_view text);

}  // namespace mt::services::cleanup
