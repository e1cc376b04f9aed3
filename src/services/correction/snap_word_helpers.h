#pragma once
// The word tests and searches term snapping combines so that it never snaps a word that was
// right: an English word, a British spelling, an inflected form, a drug name or a word that
// differs from the term only by a meaningful prefix. All read the term index and the word
// lists; none changes anything.

#include <optional>
#include <string>
#include <string_view>

#include "services/correction/term_index.h"

namespace mt::services::correction {

struct NearestTerm {
    enum class Status { NotFound, Unique, Tie };
    std::string_view word;  // a `vocabulary` key
    std::size_t distance = 0;
    Status status = Status::NotFound;
};

// The inflection suffix with which the word is a regular form of an English word.
std::optional<std::string_view> english_inflection_suffix(std::string_view word);
// Nothing when the word is no real word; else its inflection suffix, or an empty suffix when it
// is real for another reason (a British spelling, a stem with several English forms).
std::optional<std::string_view> is_real_word_variant(std::string_view word);
bool is_known_word(const TermIndex& index, std::string_view word);
bool has_known_sibling_form(const TermIndex& index, std::string_view word);
NearestTerm nearest_vocabulary_word(std::string_view word, const TermIndex& index, std::size_t divisor);
bool snap_allowed(std::string_view word, std::string_view candidate);
bool suffixes_agree(std::optional<std::string_view> suffix, std::optional<std::string_view> required,
                    std::string_view candidate);
std::optional<std::string> keep_snap_if_suffixes_agree(std::optional<std::string_view> display,
                                                       std::optional<std::string_view> suffix,
                                                       std::optional<std::string_view> required);
std::optional<std::string> snap_plural_word(const TermIndex& index, std::string_view word);

// The word's letters occur in the candidate in the same order.
bool has_letters_in_order(std::string_view word, std::string_view candidate);

// The word, or the word less a final "s" or "es", is a word of the edition term lists.
bool is_edition_list_word(std::string_view word);

}  // namespace mt::services::correction
