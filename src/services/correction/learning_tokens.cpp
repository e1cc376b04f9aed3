#include "services/correction/learning_tokens.h"

#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

std::string join_originals(std::span<const LearningToken> tokens) {
    std::string joined;
    for (const auto& token : tokens) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(token.original);
    }
    return joined;
}

}  // namespace

std::vector<LearningToken> tokenize_for_learning(std::string_view text) {
    std::vector<LearningToken> tokens;
    for (auto piece : base::text::split_white_space(text)) {
        const auto trimmed = base::text::trim_to_alphanumeric(piece);
        if (!trimmed.empty()) tokens.push_back({base::text::to_lower(trimmed), trimmed});
    }
    return tokens;
}

void phrase_correction_candidate(std::span<const LearningToken> dictated, std::span<const LearningToken> edited,
                                 std::vector<CorrectionPair>& candidates, terms::TextPairSet& taken) {
    if (dictated.empty() || dictated.size() > 3 || edited.empty() || edited.size() > 3) return;
    std::string original = join_originals(dictated);
    std::string corrected = join_originals(edited);
    std::string lower_original = base::text::to_lower(original);
    std::string lower_corrected = base::text::to_lower(corrected);
    if (lower_original == lower_corrected) return;
    if (!taken.emplace(std::move(lower_original), std::move(lower_corrected)).second) return;
    candidates.push_back({std::move(original), std::move(corrected)});
}

}  // namespace mt::services::correction
