#pragma once
// The phonetic keys of the edition lists' longer term words (the words the term index's
// vocabulary takes), worked out when the program is built: the vocabulary's phonetic index is
// made at the first dictation from tens of thousands of them. A key depends on its word alone,
// so a word the table lacks (a user's word, a replaced list's) has its key worked out.

#include <string>
#include <string_view>

#include "services/terms/text_set.h"

namespace mt::services::correction {

// The vocabulary takes words of this many letters and more.
inline constexpr std::size_t kShortestVocabularyWord = 6;

// The word's phonetic key (phonetic.h), from the build's table where it holds the word.
std::string vocabulary_word_key(std::string_view lower_word);

// The table of the words of `term_words` that the vocabulary takes, each with its key, in the
// layout of ready_text_table.h.
std::string write_term_word_key_table(const terms::TextSet& term_words);

// The table the build wrote into the program.
std::string_view built_in_term_word_key_table();

}  // namespace mt::services::correction
