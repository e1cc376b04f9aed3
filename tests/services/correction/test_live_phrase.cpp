#include "services/correction/live_phrase.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"

namespace mt::services::correction {
namespace {

class LivePhrase : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
};

TEST_F(LivePhrase, BlankPhrasesPassUntouched) {
    LivePhraseContext context;
    context.dictionary_corrections = {{"x", "y"}};
    EXPECT_EQ(correct_live_phrase(context, "  \n "), "  \n ");
}

TEST_F(LivePhrase, AnEmptyContextRunsTheCommonRuleAndSpecialtyFixesOnly) {
    LivePhraseContext context;
    EXPECT_EQ(correct_live_phrase(context, "pleas call the the clinic"), "please call the the clinic");
}

TEST_F(LivePhrase, RunsTheChainInOrder) {
    testing::FixtureDatabase db;
    db.add_built_in("trauma", {"trama"}, "healthcare");
    db.add_built_in("metatarsalgia", {}, "healthcare");
    db.add_candidate("lay six", "Lasix", 3);
    auto context = build_live_phrase_context(&db.store(), "healthcare", true);
    ASSERT_TRUE(context->term_index);
    EXPECT_EQ(correct_live_phrase(*context, "trama with metatarsalja, is a febrile. lay six lesinipral"),
              "trauma with metatarsalgia, is afebrile. Lasix lisinopril");
}

TEST_F(LivePhrase, EditionCaseAndPodiatryFixes) {
    LivePhraseContext context;
    context.edition = "HEALTHCARE";
    // Repetitions collapse, but the healthcare context rules compare the name exactly.
    EXPECT_EQ(correct_live_phrase(context, "disease disease, is a febrile."), "disease, is a febrile.");
    context.edition = "healthcare";
    EXPECT_EQ(correct_live_phrase(context, "Hallux colectomy and First mtp colectomy"),
              "Hallux colectomy and First mtp colectomy");
    context.podiatry_fixes = true;
    EXPECT_EQ(correct_live_phrase(context, "Hallux colectomy and First mtp colectomy"),
              "Hallux cheilectomy and First MTP cheilectomy");
    EXPECT_EQ(correct_live_phrase(context, "Heal rise test, taler bodyx"), "Heel rise test, taler bodyx");
}

}  // namespace
}  // namespace mt::services::correction
