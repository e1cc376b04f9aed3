#pragma once
// The phonemes of everyday words, as espeak-ng read them when the program was built (the
// embedded lexicon of the small, medium and short huge American English words), with simple
// letter-to-sound rules for a piece no list holds ("eck", "peen"), and how common a word is.

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::correction {

// 1 = a word of the small American English list, 2 = of the medium one, 3 = only of the huge
// English list, 4 = a name those lists spell with a capital ("tuesday"); 0 = not in the lexicon.
// A plural or possessive -s is looked up without it.
int word_commonness(std::string_view lower_word);

// The word's phonemes: the lexicon's, a weak form for the pieces an engine writes for a schwa
// or an article ("a", "uh"), else read by the letter-to-sound rules. `lower_word` is ASCII
// lower-case letters.
std::string word_phonemes(std::string_view lower_word);

// The letter-to-sound rules alone.
std::string spelled_phonemes(std::string_view lower_word);

}  // namespace mt::services::correction
