/*
 * Checks which corrections are thrown out before use and what is logged about them. A list of
 * pairs goes in with a label, the kept pairs come back in a list, and each dropped pair leaves a
 * log line that gives lengths in place of words.
 */
#include "services/correction/safety_filter.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"

namespace mt::services::correction {
namespace {

TEST(SafetyFilter, DropsPairsThatMustNeverApply) {
    testing::expect_fixture_lists();
    // The flag says whether the pair is kept. Opposites are dropped in either direction, whatever
    // the case or outer spaces. Single words meet stricter rules than phrases: "patient" to
    // "patients" is dropped, "the patient" to "the patients" is not.
    const std::pair<CorrectionPair, bool> cases[] = {
        {{"afebrile", "febrile"}, false},
        {{"febrile", "afebrile"}, false},
        {{"Afebrile ", "febrile"}, false},
        {{"hyperkalemia", "hypokalemia"}, false},
        {{"hypokalemia", "hyperkalemia"}, false},
        {{"hyper", "hypo"}, false},
        {{"hyper kalemia", "hypo kalemia"}, true},
        {{"the patient", "the patients"}, true},
        {{"patient", "patients"}, false},
        {{"NASA", "nasa"}, true},
        {{"Stable", "stable"}, false},
        {{"proximal", "paroxysmal"}, false},
        {{"furosemide", "furosemide chemotherapy port"}, false},
        {{"", "x"}, false},
        {{"lay six", "Lasix"}, true},
    };
    for (const auto& [pair, kept] : cases) {
        // Each pair is filtered alone, so the size can only be 0 or 1.
        EXPECT_EQ(drop_unsafe_corrections({pair}, "test").size(), kept ? 1u : 0u) << pair.from << " -> " << pair.to;
    }
    EXPECT_TRUE(drop_unsafe_corrections({}, "test").empty());
}

TEST(SafetyFilter, CountsCharactersNotBytes) {
    // The accented letter takes two bytes in UTF-8, so the word has 4 bytes but 3 characters. Both
    // sides are equal, which gets the pair dropped and logged.
    const auto log = testing::capture_log([] { drop_unsafe_corrections({{"\xC3\xA9ta", "\xC3\xA9ta"}}, "x"); });
    EXPECT_NE(log.find("x: dropped unsafe correction (3 chars -> 3 chars)"), std::string::npos) << log;
}

TEST(SafetyFilter, LogsCountsNeverWords) {
    std::vector<CorrectionPair> kept;
    const auto log = testing::capture_log([&] {
        kept = drop_unsafe_corrections({{"afebrile", "febrile"}, {"lay six", "Lasix"}, {"stable", "stabel"}},
                                       "personal_corrections");
    });
    EXPECT_EQ(kept, (std::vector<CorrectionPair>{{"lay six", "Lasix"}}));
    EXPECT_NE(log.find("personal_corrections: dropped 2 unsafe dictionary corrections (kept 1)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("personal_corrections: dropped unsafe correction (8 chars -> 7 chars)"), std::string::npos);
    // The line for a single pair comes before the summary.
    EXPECT_LT(log.find("(8 chars -> 7 chars)"), log.find("dropped 2 unsafe"));
    EXPECT_EQ(log.find("afebrile"), std::string::npos);
    EXPECT_TRUE(testing::capture_log([] { drop_unsafe_corrections({{"a b", "c d"}}, "x"); }).empty());
}

}  // namespace
}  // namespace mt::services::correction
