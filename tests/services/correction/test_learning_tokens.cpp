#include "services/correction/learning_tokens.h"

#include <gtest/gtest.h>

#include "services/correction/correction_switches.h"
#include "correction_fixtures.h"

namespace mt::services::correction {
namespace {

TEST(LearningTokens, TrimsPunctuationAndKeepsCase) {
    const auto tokens = tokenize_for_learning("took (Zoloft), -- ÉTAT!");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].original, "Zoloft");
    EXPECT_EQ(tokens[1].lower, "zoloft");
    EXPECT_EQ(tokens[2].lower, "état");
}

TEST(LearningTokens, CandidatePairing) {
    std::vector<CorrectionPair> candidates;
    terms::TextPairSet taken;
    const auto lay_six = tokenize_for_learning("lay six");
    const auto lasix = tokenize_for_learning("Lasix");
    phrase_correction_candidate(lay_six, lasix, candidates, taken);
    phrase_correction_candidate(lay_six, lasix, candidates, taken);
    phrase_correction_candidate(tokenize_for_learning("Lasix"), tokenize_for_learning("lasix"), candidates, taken);
    phrase_correction_candidate(tokenize_for_learning("a b c d"), lasix, candidates, taken);
    phrase_correction_candidate({}, lasix, candidates, taken);
    EXPECT_EQ(candidates, (std::vector<CorrectionPair>{{"lay six", "Lasix"}}));
}

TEST(CorrectionSwitches, SwitchingLearningOffEndsTheWatch) {
    set_learn_from_retyped(true);
    const auto generation = paste_watch_generation();
    EXPECT_TRUE(learn_from_retyped());
    set_learn_from_retyped(true);
    EXPECT_EQ(paste_watch_generation(), generation);
    set_learn_from_retyped(false);
    EXPECT_FALSE(learn_from_retyped());
    EXPECT_EQ(paste_watch_generation(), generation + 1);
}

}  // namespace
}  // namespace mt::services::correction
