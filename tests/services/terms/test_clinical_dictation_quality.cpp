// A floor under the healthcare edition's correction quality (the benchmark prints the figures):
// on the development table (bench/data/clinical_dictation.tsv) and on the three held-out tables,
// a change of the lists or of the correction stages must not correct fewer misheard terms, nor
// change more correct sentences.

#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "services/terms/clinical_dictation_quality.h"

namespace mt::test {
namespace {

// The shares the tables had when these floors were last raised.
constexpr double kCorrectedFloor = 0.91;
constexpr double kHeldOutCorrectedFloor = 0.82;
constexpr double kPhonemeHeldOutCorrectedFloor = 0.49;
std::string lines(const std::vector<std::string>& all) {
    std::string joined;
    for (const auto& line : all) joined += line + "\n";
    return joined;
}

std::vector<DictationRow> table(const char* name) {
    return load_dictation_table(std::string(MT_SOURCE_DIR) + "/bench/data/" + name);
}

TEST(ClinicalDictationQuality, KeepsItsFloorOnTheBenchmarkTable) {
    const HealthcareTake take;
    const auto quality = measure_dictation_quality(take, table("clinical_dictation.tsv"));
    ASSERT_GE(quality.misheard, 300u);
    ASSERT_GE(quality.correct, 150u);
    EXPECT_GE(quality.corrected_share(), kCorrectedFloor) << lines(quality.missed);
    EXPECT_TRUE(quality.damaged.empty()) << lines(quality.damaged);
}

TEST(ClinicalDictationQuality, KeepsItsFloorOnTheHeldOutTables) {
    const HealthcareTake take;
    const auto correct = measure_dictation_quality(take, table("clinical_heldout_correct.tsv"));
    ASSERT_GE(correct.correct, 2000u);
    EXPECT_TRUE(correct.damaged.empty()) << lines(correct.damaged);
    const auto misheard = measure_dictation_quality(take, table("clinical_heldout_misheard.tsv"));
    ASSERT_GE(misheard.misheard, 300u);
    EXPECT_GE(misheard.corrected_share(), kHeldOutCorrectedFloor) << lines(misheard.missed);
    const auto phoneme = measure_dictation_quality(take, table("clinical_heldout_soundalike.tsv"));
    ASSERT_GE(phoneme.misheard, 200u);
    EXPECT_GE(phoneme.corrected_share(), kPhonemeHeldOutCorrectedFloor) << lines(phoneme.missed);
}

// Words that were right as heard, each of a kind the correction once rewrote: a plural of a
// term, a brand of the list in lower case, a misspelt adjective; and a plural through a built-in
// pair of the list ("sacroiliac joints" is an alternative of "sacroiliac joint").
TEST(ClinicalDictationQuality, LeavesPluralsBrandsAndAdjectivesTheirForm) {
    const HealthcareTake take;
    const char* kept[] = {
        "bilateral sacroiliac joints are tender to palpation",
        "positive tinels sign and mulders sign on the left",
        "the columnellae were noted",
        "the myxopapillomae were noted",
        "she was started on apriso last week",
        "she was started on prenyl last week",
        "she was started on mytrex last week",
    };
    for (const char* heard : kept) EXPECT_EQ(take.corrected(heard), take.cleaned_only(heard)) << heard;
    // A misspelt adjective becomes its adjective or stays as heard, never a noun of its stem.
    const std::pair<const char*, const char*> adjectives[] = {
        {"the patient is embolik today", "embolectomy"},
        {"the patient is alveeolar today", "alveolotomy"},
        {"the patient is hysterik today", "hysterectomy"},
        {"the patient is exophthalmik today", "exophthalmica"},
        {"the patient is ankylotik today", "ankylodactyly"},
    };
    for (const auto& [heard, noun] : adjectives) {
        const std::string out = take.corrected(heard);
        EXPECT_FALSE(holds_term(out, noun)) << heard << " -> " << out;
        EXPECT_TRUE(holds_term(out, "today")) << heard << " -> " << out;
    }
}

}  // namespace
}  // namespace mt::test
