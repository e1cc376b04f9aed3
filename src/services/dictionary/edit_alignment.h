#pragma once
// The first half of learning from an edit, before the database is touched: the dictated and the
// edited text aligned word by word (longest common subsequence), the differing stretches of 1 to
// 3 words and the all-capital words lower-cased by the user turned into correction pairs, and
// the pairs that pass the spelling test and the safety filter.

#include "services/correction/correction_pair.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::dictionary {

inline constexpr std::size_t kMaxLearningTokens = 4000;
inline constexpr std::string_view kLearnedCorrectionsLabel = "learned_corrections";

// The pairs in text order, before any filter. Empty when either text has no token or more than
// kMaxLearningTokens; an error only when the alignment table cannot be allocated.
std::expected<std::vector<correction::CorrectionPair>, std::string> aligned_edit_pairs(
    std::string_view original, std::string_view edited);

// The aligned pairs that are caps-only fixes or close spellings, through the safety filter.
std::expected<std::vector<correction::CorrectionPair>, std::string> learnable_edit_pairs(
    std::string_view original, std::string_view edited);

}  // namespace mt::services::dictionary
