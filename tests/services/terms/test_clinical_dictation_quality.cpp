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

}  // namespace
}  // namespace mt::test
