/*
 * Checks how dictionary terms are ranked and packed into the recognition prompt. Each term gets a
 * score with its word and character counts; terms are then added after the built-in names in rank
 * order, without duplicates, until the limits on number and length are met.
 */
#include "services/correction/prompt_terms.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"
#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

DictionaryTerm prompt_row(std::string t, std::size_t alternatives = 0) {
    DictionaryTerm r;
    r.term = std::move(t);
    r.alternatives.assign(alternatives, "alt");
    r.use_in_prompt = true;
    return r;
}

TEST(PromptTerms, Scores) {
    EXPECT_EQ(prompt_term_score(prompt_row("COVID-19 vaccine")), (PromptTermScore{216, 2, 16}));
    EXPECT_EQ(prompt_term_score(prompt_row("lasix", 1)).score, 210 + 5);
    // Extra alternatives stop adding to the score by the sixth.
    EXPECT_EQ(prompt_term_score(prompt_row("lasix", 9)).score, prompt_term_score(prompt_row("lasix", 6)).score);
    // Outer spaces are trimmed before counting, which leaves 5 characters.
    EXPECT_EQ(prompt_term_score(prompt_row("  a b c  ")), (PromptTermScore{160 + 5, 3, 5}));
    EXPECT_EQ(base::text::char_count(BUILTIN_PROMPT_NAMES), 217u);
}

TEST(PromptTerms, OrderDedupeAndCaps) {
    EXPECT_EQ(build_recognition_prompt({}), BUILTIN_PROMPT_NAMES);
    std::string expected(BUILTIN_PROMPT_NAMES);
    // Spellings that differ only in case count as one term, here kept as "Lasix", and the blank
    // term is dropped.
    EXPECT_EQ(build_recognition_prompt({prompt_row("lasix"), prompt_row("Lasix"), prompt_row("  "),
                                        prompt_row("atrial fibrillation")}),
              expected + ", atrial fibrillation, Lasix");

    // The 61st term never goes in; a long term that does not fit is skipped and a later, shorter
    // one still goes in.
    std::vector<DictionaryTerm> many;
    // The terms run from t100 to t169, so the 60th is t159.
    for (int i = 0; i < 70; ++i) many.push_back(prompt_row("t" + std::to_string(100 + i)));
    const auto capped = build_recognition_prompt(many);
    EXPECT_NE(capped.find("t159"), std::string::npos);
    EXPECT_EQ(capped.find("t160"), std::string::npos);

    std::vector<DictionaryTerm> long_terms{prompt_row(std::string(300, 'x') + " y z", 6),
                                           prompt_row(std::string(290, 'w') + " y z", 6), prompt_row("Zenpep")};
    const auto fitted = build_recognition_prompt(long_terms);
    EXPECT_LE(base::text::char_count(fitted), kMaxPromptChars);
    // Equal scores: the shorter term goes first and leaves no room for the longer one.
    EXPECT_NE(fitted.find(std::string(290, 'w')), std::string::npos);
    // The built-in names, a separator and the 294-character term make 513. The other term would
    // add 306 more and does not fit, but ", Zenpep" needs only 8.
    EXPECT_EQ(fitted.find(std::string(300, 'x')), std::string::npos);
    EXPECT_TRUE(fitted.ends_with(", Zenpep"));
}

}  // namespace
}  // namespace mt::services::correction
