#pragma once
// The stage "term snap": near-miss words take the spelling of a term the dictionary holds
// and, in the healthcare edition with extended matching, a near-miss word or a short run of
// words heard apart becomes a medical term, written in the case of what it replaces.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/term_index.h"

namespace mt::services::correction {

struct WordSpan {
    std::size_t start;
    std::size_t end;
};

std::string snap_terms(const TermIndex& index, std::string_view text, bool extended_matching);
std::optional<std::string> snap_word(const TermIndex& index, std::string_view word, bool free_standing,
                                     bool extended_matching);
bool is_snappable_word(const TermIndex& index, std::string_view word);
MatchResult medical_match_cached(const TermIndex& index, std::string_view text, bool joined);
bool joins_word_at(std::string_view text, std::size_t position, bool before);
bool apostrophe_ends_word(std::string_view text, std::size_t position);
std::string letter_name_form(std::string_view text, const std::vector<WordSpan>& spans, std::size_t i);
bool starts_with_vowel(std::string_view text);
std::string apply_source_case(std::string_view source, std::string_view replacement);

}  // namespace mt::services::correction
