#pragma once
// Hesitation sounds («um», «uh») and filler phrases («you know», «basically») removed, with
// the commas, spaces and capitals around them repaired; a spoken «percent» after a "%" sign
// dropped.

#include <string>
#include <string_view>

namespace mt::services::cleanup {

enum class FillerKind { Sound, Phrase };

std::string remove_filler_words(std::string_view text);
std::string remove_one_filler(std::string_view text, std::string_view filler, FillerKind kind);
std::string drop_percent_word_after_sign(std::string_view text);

}  // namespace mt::services::cleanup
