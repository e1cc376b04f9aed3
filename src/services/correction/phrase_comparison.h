#pragma once
// The fuzzy comparison of a correction pair that is not the user's own: a pair is only worth
// applying when its source is a misrecognition. When the source already is real words the pair
// would rewrite correct text; when the target merely contains the source it would insert words
// the speaker never said.

#include <string>
#include <string_view>
#include <vector>

#include "services/correction/phrase_verdict.h"
#include "services/correction/term_index.h"

namespace mt::services::correction {

PhraseVerdict phrases_match_fuzzy(std::string_view source, std::string_view target, const TermIndex& index);

// Only ASCII letters and digits, letters lower-cased.
std::string squeeze_alphanumeric(std::string_view text);
// "oe"->"e", "ae"->"e", "our"->"or", "tre"->"ter", "ise"->"ize", "yse"->"yze", "ogue"->"og".
std::string fold_british_spelling(std::string_view text);
// Runs of ASCII letters and digits, lower-cased.
std::vector<std::string> split_words(std::string_view text);
// Pieces between white space, trimmed of everything but ASCII letters and digits at both ends;
// case and inner punctuation kept ("Beau's").
std::vector<std::string_view> split_trimmed_tokens(std::string_view text);
bool is_versus_pair(std::string_view a, std::string_view b);
// Equal-length word lists of which some aligned pair is not close.
bool aligned_words_diverge(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace mt::services::correction
