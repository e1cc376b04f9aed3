#pragma once
// «nospace» glued into one word or to the word before it («hello-nospace», «wordnospace»)
// written back as the two words «no space», so the formatting commands can find them.

#include <string>
#include <string_view>

namespace mt::services::cleanup {

std::string split_no_space_words(std::string_view text);

}  // namespace mt::services::cleanup
