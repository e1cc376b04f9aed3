#pragma once
// The word-level half of learning from a user's edit: the dictated and the edited text split
// into tokens, and an aligned pair of differing token runs turned into one (original,
// corrected) candidate.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/correction_pair.h"
#include "services/terms/text_set.h"

namespace mt::services::correction {

struct LearningToken {
    std::string lower;          // full Unicode lower case
    std::string_view original;  // the trimmed token in the source text, own case
};

// Pieces between white space, trimmed of everything but letters and digits at both ends.
std::vector<LearningToken> tokenize_for_learning(std::string_view text);

// Appends at most one candidate for runs of 1 to 3 tokens on each side; a change of case only,
// or a pair already taken, adds nothing.
void phrase_correction_candidate(std::span<const LearningToken> dictated, std::span<const LearningToken> edited,
                                 std::vector<CorrectionPair>& candidates, terms::TextPairSet& taken);

}  // namespace mt::services::correction
