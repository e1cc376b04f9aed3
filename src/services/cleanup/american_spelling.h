#pragma once
// British spellings written the American way, word by word, keeping the user's dictionary
// words as the user wrote them.

#include <string>
#include <string_view>
#include <unordered_set>

#include "services/cleanup/cleanup_store.h"

namespace mt::services::cleanup {

using DictionaryWordSet = std::unordered_set<std::string>;

// The lower-cased pieces of every active dictionary term, split at characters that are
// neither letters, digits nor apostrophes. Empty without a store or when the read fails.
DictionaryWordSet dictionary_word_set(CleanupStore* store);
DictionaryWordSet dictionary_word_set_of(const std::vector<DictionaryTermRow>& rows);

std::string americanise_spelling(std::string_view text, const DictionaryWordSet& dictionary_words);
void american_spelling_for_word(std::string_view word, std::string& out, bool at_sentence_start,
                                const DictionaryWordSet& dictionary_words);

}  // namespace mt::services::cleanup
