#pragma once
// Spoken self-corrections («five milligrams, no wait, ten milligrams») collapsed to what the
// speaker meant, and a sentence cancelled with «scratch that» or «let me start over» dropped.

#include <string>
#include <string_view>

namespace mt::services::cleanup {

std::string collapse_self_corrections(std::string_view text);
bool is_number_word(std::string_view word);

}  // namespace mt::services::cleanup
