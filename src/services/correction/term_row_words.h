#pragma once
// The words a dictionary row brings into the term index: read the same way by the index's
// builder at run time and by the build, which lays out the words of the edition lists.

#include "base/text/unicode.h"
#include "services/correction/term_word_keys.h"
#include "services/correction/term_words.h"
#include "services/database/stored_records.h"
#include "services/terms/text_set.h"

#include <string>
#include <string_view>

namespace mt::services::correction {

// The word as written when a letter after its first is a capital ("McMurray", "EGFR"),
// otherwise the lower-case word (an opening capital alone, as in "Lachman", is dropped).
std::string display_form(std::string_view written);

// A row someone chose and described, as against the bulk of a generated word list.
bool is_curated_row(const DictionaryTerm& row, bool own);

// The index's word sets that built-in rows fill.
struct BuiltInWordSets {
    terms::TextMap<std::string>& vocabulary;
    terms::TextSet& term_words;
    terms::TextSet& alternative_words;
    terms::TextSet& curated_words;
};

// The number of words of the row's term.
std::size_t term_word_count(const DictionaryTerm& row);

// Adds the lower-case words of the row's alternatives.
void add_alternative_words(terms::TextSet& words, const DictionaryTerm& row);

// Adds what a built-in row brings: its term's words, those of 6 or more letters to the vocabulary
// unless `known_elsewhere` (the word) holds or an earlier row brought them, and its alternatives'
// words.
template <class KnownElsewhere>
void add_built_in_row(BuiltInWordSets sets, const DictionaryTerm& row,
                      KnownElsewhere&& known_elsewhere) {
    const bool curated = term_word_count(row) == 1 && is_curated_row(row, false);
    for_each_ascii_word(row.term, [&](std::string_view written) {
        std::string lower = base::text::ascii_lower(written);
        if (curated) sets.curated_words.insert(lower);
        sets.term_words.insert(lower);
        if (lower.size() < kShortestVocabularyWord || known_elsewhere(std::string_view(lower)))
            return;
        // One lookup for each of an edition's many words: a new word takes its display form.
        if (auto [it, added] = sets.vocabulary.try_emplace(std::move(lower)); added) {
            it->second = display_form(written);
        }
    });
    add_alternative_words(sets.alternative_words, row);
}

// The same with no other word set to consult.
void add_built_in_row(BuiltInWordSets sets, const DictionaryTerm& row);

}  // namespace mt::services::correction
