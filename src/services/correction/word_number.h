#pragma once
// Whether two spellings are one word in the singular and the plural ("joint", "joints"), which
// also holds a possessive written without its apostrophe ("mulders" for "mulder's"): either is
// a correct reading of what was said, so a correction between them would only rewrite the
// user's word.

#include <string_view>

namespace mt::services::correction {

// Two lower-case words that are one word but for its number ("joint", "joints"; "fossa",
// "fossae"; "artery", "arteries"); true for equal words.
bool same_word_but_for_number(std::string_view a, std::string_view b);

}  // namespace mt::services::correction
