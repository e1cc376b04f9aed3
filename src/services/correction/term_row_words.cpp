/*
 * Helpers that reduce a dictionary row to words for the index's sets, choosing each word's display
 * form and judging whether its row is curated.
 */
#include "services/correction/term_row_words.h"

namespace mt::services::correction {

std::string display_form(std::string_view written) {
    // Starts at 1 so an opening capital never counts: "McMurray" is kept because of the "M" at
    // index 2.
    for (std::size_t i = 1; i < written.size(); ++i) {
        if (written[i] >= 'A' && written[i] <= 'Z') return std::string(written);
    }
    return base::text::ascii_lower(written);
}

bool is_curated_row(const DictionaryTerm& row, bool own) {
    // A specialty of "general" counts the same as none.
    return own || !row.alternatives.empty() || row.use_in_prompt ||
           (!row.specialty.empty() && row.specialty != "general");
}

void add_built_in_row(BuiltInWordSets sets, const DictionaryTerm& row) {
    add_built_in_row(sets, row, [](std::string_view) { return false; });
}

std::size_t term_word_count(const DictionaryTerm& row) {
    std::size_t count = 0;
    for_each_ascii_word(row.term, [&](std::string_view) { ++count; });
    return count;
}

void add_alternative_words(terms::TextSet& words, const DictionaryTerm& row) {
    // Short words go in too; the vocabulary's length limit does not apply here.
    for (const auto& alternative : row.alternatives) {
        for_each_ascii_word(alternative,
                            [&](std::string_view w) { words.insert(base::text::ascii_lower(w)); });
    }
}

}  // namespace mt::services::correction
