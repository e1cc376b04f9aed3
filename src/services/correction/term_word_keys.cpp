#include "services/correction/term_word_keys.h"

#include <vector>

#include "services/correction/phonetic.h"
#include "services/text/ready_text_table.h"

namespace mt::services::correction {

std::string write_term_word_key_table(const terms::TextSet& term_words) {
    std::vector<std::string> keys;
    std::vector<std::string_view> words;
    for (const auto& word : term_words) {
        if (word.size() < kShortestVocabularyWord) continue;
        words.push_back(word);
        keys.push_back(phonetic_key(word));
    }
    std::vector<text::TextEntry> entries;
    entries.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) entries.emplace_back(words[i], keys[i]);
    return text::write_ready_text_table(entries);
}

}  // namespace mt::services::correction
