#pragma once
// The two checks that keep a medical correction rule from doing harm worse than the
// misrecognition it fixes: changing a dose unit ("mg" into "mcg") and turning one drug name
// into another.

#include <string>
#include <string_view>
#include <vector>

#include "services/terms/text_set.h"

namespace mt::services::correction {

// The canonical dose units ("g", "l", "mcg", "mg", "kg", "ng", "ml", "unit", "meq", "mmol")
// the text names, alone or glued to a number; the bare "g" and "l" count only after a number.
terms::TextSet dose_aware_word_set(std::string_view text);

// The drug names among `words` that the other side of the pair does not explain: not one of
// its words, not inside its text, and not within two fifths of the longer length of any run
// of its words glued together.
std::vector<std::string> correct_drug_name(const std::vector<std::string>& words,
                                           const terms::TextSet& other_words, std::string_view other_text,
                                           const std::vector<std::string>& other_list);

}  // namespace mt::services::correction
