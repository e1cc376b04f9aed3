#pragma once
// The initial prompt handed to the speech engine: the fixed list of names and acronyms
// (BUILTIN_PROMPT_NAMES) followed by the user's best prompt terms, within 60 terms and 800 characters, so the recogniser
// spells them right from the start.

#include <string>
#include <tuple>
#include <vector>

#include "services/database/stored_records.h"
#include "services/engines/whisper_prompt.h"

namespace mt::services::correction {

inline constexpr std::size_t kMaxPromptTerms = 60;
inline constexpr std::size_t kMaxPromptChars = 800;

struct PromptTermScore {
    int score = 0;
    std::size_t words = 0;
    std::size_t characters = 0;
    friend bool operator==(const PromptTermScore&, const PromptTermScore&) = default;
};

PromptTermScore prompt_term_score(const DictionaryTerm& row);
// Higher score first, then more words, then fewer characters, then the byte-smaller term.
bool compare_prompt_terms(const DictionaryTerm& a, const DictionaryTerm& b);
std::string build_recognition_prompt(const std::vector<DictionaryTerm>& rows);

}  // namespace mt::services::correction
