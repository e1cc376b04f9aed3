#include "services/correction/correction_pairs.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"
#include "services/database/term_ids.h"

namespace mt::services::correction {
namespace {

DictionaryTerm term(std::string t, std::vector<std::string> alternatives, bool prompt = false,
                    std::string specialty = "general", std::string id = "user-x") {
    auto row = testing::user_row(std::move(t), std::move(alternatives));
    row.id = std::move(id);
    row.use_in_prompt = prompt;
    row.specialty = std::move(specialty);
    return row;
}

class CorrectionPairs : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
};

TEST_F(CorrectionPairs, TieBreakDecidesWhichTermWinsAnAlternative) {
    struct Case {
        DictionaryTerm first, second;
        const char* winner;
    };
    const Case cases[] = {
        {term("Tylenol A", {"tylenol"}), term("Tylenol B", {"tylenol"}, true), "Tylenol B"},
        {term("Tylenol A", {"tylenol"}, false, "cardiology"), term("Tylenol B", {"tylenol"}), "Tylenol B"},
        {term("Tylenol", {"tylenol x"}), term("Tylenol Extra", {"tylenol x"}), "Tylenol Extra"},
        {term("Tylenol B", {"tylenol x"}), term("Tylenol A", {"tylenol x"}), "Tylenol A"},
    };
    for (const auto& c : cases) {
        auto pairs = correction_pairs_from_rows({c.first, c.second});
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].to, c.winner);
    }
}

TEST_F(CorrectionPairs, SkipsFragmentsLongAlternativesRetiredOnesAndCaseRepeats) {
    const auto retired_id = stable_term_id("sertraline", "healthcare");
    auto pairs = correction_pairs_from_rows({
        term("diabetes mellitus", {"dia", "diabetis melitus"}),
        term("diabetes", {"diabetis", "diabetes type two xx"}),
        term("sertraline", {"Zoloft", "sertaline"}, false, "general", retired_id),
        term("Lasix", {"Lay Six", "lay six"}),
    });
    const std::vector<CorrectionPair> expected{
        {"diabetis melitus", "diabetes mellitus"}, {"sertaline", "sertraline"},
        {"diabetis", "diabetes"}, {"Lay Six", "Lasix"}};
    EXPECT_EQ(pairs, expected);
}

TEST_F(CorrectionPairs, EditionPackPairsJoinBuiltInAndRetiredAlternatives) {
    const auto id = stable_term_id("sertraline", "healthcare");
    EXPECT_EQ(edition_pack_pairs("healthcare", id), (terms::TextSet{"zoloft"}));
    EXPECT_EQ(edition_pack_pairs("healthcare", stable_term_id("seizure", "healthcare")),
              (terms::TextSet{"seizer", "seizor"}));
    EXPECT_TRUE(edition_pack_pairs("healthcare", "healthcare-0000000000000000").empty());
    EXPECT_TRUE(edition_pack_pairs("general", id).empty());
    EXPECT_TRUE(set_lacks_lowercase({"zoloft"}, "Lasix"));
    EXPECT_FALSE(set_lacks_lowercase({"zoloft"}, "ZOLOFT"));
    EXPECT_EQ(built_in_edition(id), "healthcare");
    EXPECT_EQ(built_in_edition("learned-foo"), std::nullopt);
}

}  // namespace
}  // namespace mt::services::correction
