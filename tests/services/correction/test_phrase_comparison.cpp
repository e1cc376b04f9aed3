/*
 * Checks how a heard phrase is weighed against a candidate replacement, ending in a verdict to
 * accept it, drop it or narrow it to part of the target. The smaller tools behind such a
 * comparison are tested beside it: folding, splitting, dose units and unexplained drug names. The
 * fixture builds a fresh index for each test.
 */
#include "services/correction/phrase_comparison.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"
#include "services/correction/dose_units.h"

namespace mt::services::correction {
namespace {

using Kind = PhraseVerdict::Kind;

class PhraseComparison : public ::testing::Test {
protected:
    void SetUp() override {
        testing::expect_fixture_lists();
        // No user terms go in, so what counts as a known word comes from the lists alone.
        index_ = build_term_index({});
    }
    std::unique_ptr<TermIndex> index_;
};

TEST_F(PhraseComparison, Verdicts) {
    struct Case {
        const char* source;
        const char* target;
        PhraseVerdict expected;
    };
    // An empty verdict is the accepting default. Narrow carries the part of the target that the
    // source covers, in the target's own capitals, so "high Blood Pressure" yields "Blood
    // Pressure".
    const Case cases[] = {
        {"5", "5 mg", {Kind::Drop, {}}},
        {"5", "5mg", {Kind::Drop, {}}},
        {"tumour", "tumor", {}},
        {"metforman", "metformin", {}},
        {"blood pressure", "blood pressure rate", {Kind::Narrow, "blood pressure"}},
        {"blood pressure", "high Blood Pressure", {Kind::Narrow, "Blood Pressure"}},
        {"heart", "heart failure", {Kind::Drop, {}}},   // one real word
        {"ab", "abdomen", {Kind::Drop, {}}},            // a two-letter source is a real word
        {"smith v jones", "smith versus jones", {}},    // aligned, the versus forms are one word
        {"heart rate", "chest pain", {Kind::Drop, {}}},  // aligned words diverge
        {"zenpep tabs", "Zenpepix tablets", {}},          // a source word that is not known
        {"...", "x", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(phrases_match_fuzzy(c.source, c.target, *index_), c.expected) << c.source << " -> " << c.target;
    }
}

TEST_F(PhraseComparison, TextTools) {
    EXPECT_EQ(squeeze_alphanumeric("Beau's Lines-2"), "beauslines2");
    EXPECT_EQ(fold_british_spelling("oesophageal haemorrhage"), "esophageal hemorrhage");
    // The two splitters differ: this one lowercases and breaks at the apostrophe, while the next
    // keeps case and inner apostrophes and drops tokens that are only punctuation.
    EXPECT_EQ(split_words("Beau's 5mg, X"), (std::vector<std::string>{"beau", "s", "5mg", "x"}));
    EXPECT_EQ(split_trimmed_tokens("(Beau's) -- lines,"), (std::vector<std::string_view>{"Beau's", "lines"}));
    EXPECT_TRUE(is_versus_pair("v", "versus"));
    EXPECT_FALSE(is_versus_pair("v", "x"));
}

TEST_F(PhraseComparison, DoseUnitsFoldToOneForm) {
    // The number itself is left out of the set. A lone g counts when it is joined to its number,
    // as in "2g", but not in "2 g".
    const std::pair<const char*, terms::TextSet> cases[] = {
        {"5 mg", {"mg"}},        {"5mg", {"mg"}},      {"5 milligrams", {"mg"}}, {"20 units", {"unit"}},
        {"20 iu", {"unit"}},     {"2 g", {}},          {"2g", {"g"}},            {"gm", {"g"}},
        {"1 mcg or 2 mg", {"mcg", "mg"}}, {"2l", {"l"}}, {"5", {}},
    };
    for (const auto& [text, units] : cases) EXPECT_EQ(dose_aware_word_set(text), units) << text;
}

TEST_F(PhraseComparison, DrugNamesTheOtherSideDoesNotExplain) {
    const std::vector<std::string> metformin{"metformin"};
    // The pieces "met" and "formin" join to the whole name, so nothing is left unexplained; in the
    // next case a similar sound is enough.
    EXPECT_TRUE(correct_drug_name(metformin, {"met", "formin"}, "metformin", {"met", "formin"}).empty());
    EXPECT_TRUE(correct_drug_name(metformin, {"med", "forman"}, "medforman", {"med", "forman"}).empty());
    EXPECT_EQ(correct_drug_name(metformin, {"heart", "rate"}, "heartrate", {"heart", "rate"}), metformin);
    EXPECT_EQ(correct_drug_name(metformin, {}, "", {}), metformin);
    // With nothing on the other side a drug name would be returned, but "heart" is not one.
    EXPECT_TRUE(correct_drug_name({"heart"}, {}, "", {}).empty());
}

}  // namespace
}  // namespace mt::services::correction
