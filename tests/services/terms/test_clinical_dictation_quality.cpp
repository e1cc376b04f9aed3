// A floor under the healthcare edition's correction quality on the benchmark's table of clinical
// dictation (bench/data/clinical_dictation.tsv; the benchmark prints the shares): a change of the
// lists or of the correction stages must not correct fewer misheard terms, nor change a correct
// sentence.

#include <gtest/gtest.h>

#include "build_paths.h"
#include "services/terms/clinical_dictation_quality.h"

namespace mt::test {
namespace {

// The share of misheard terms the table had corrected when this floor was last raised.
constexpr double kCorrectedFloor = 0.85;

TEST(ClinicalDictationQuality, KeepsItsFloorOnTheBenchmarkTable) {
    const auto rows = load_dictation_table(std::string(MT_SOURCE_DIR) + "/bench/data/clinical_dictation.tsv");
    const HealthcareTake take;
    const auto quality = measure_dictation_quality(take, rows);
    ASSERT_GE(quality.misheard, 300u);
    ASSERT_GE(quality.correct, 150u);
    EXPECT_GE(quality.corrected_share(), kCorrectedFloor) << [&] {
        std::string missed;
        for (const auto& line : quality.missed) missed += line + "\n";
        return missed;
    }();
    EXPECT_TRUE(quality.damaged.empty()) << [&] {
        std::string damaged;
        for (const auto& line : quality.damaged) damaged += line + "\n";
        return damaged;
    }();
}

}  // namespace
}  // namespace mt::test
