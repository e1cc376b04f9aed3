#include "services/correction/dose_lines.h"

#include <gtest/gtest.h>

namespace mt::services::correction {
namespace {

TEST(DoseLines, RemovesCommasThatSplitMedicationLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"Lisinopril, 10 mg, once, daily.", "Lisinopril 10 mg once daily."},
        {"Metformin 500mg, twice daily, with meals", "Metformin 500mg twice daily with meals"},
        {"Amoxicillin 500 mg, 3 times daily", "Amoxicillin 500 mg 3 times daily"},
        {"Amoxicillin 500 mg, for 7 days", "Amoxicillin 500 mg, for 7 days"},
        {"10 mg, daily", "10 mg, daily"},
        {"Please take the blue Lisinopril 10 mg, daily", "Please take the blue Lisinopril 10 mg, daily"},
        {"Call 2, Lisinopril 10 mg, daily", "Call 2, Lisinopril 10 mg, daily"},
        {"Take the, blue, Lisinopril, 10 mg daily", "Take the, blue, Lisinopril 10 mg daily"},
        {"Lisinopril 10 mg, as needed, for pain", "Lisinopril 10 mg as needed, for pain"},
        {"Lisinopril 10 mg, no wait, 20 mg, daily", "Lisinopril 10 mg, no wait, 20 mg daily"},
        {"Aspirin 81 mg daily new line Metoprolol, 25 mg, twice daily",
         "Aspirin 81 mg daily new line Metoprolol 25 mg twice daily"},
        {"Aspirin, 81 mg, daily. Metoprolol, 25 mg, at bedtime,",
         "Aspirin 81 mg daily. Metoprolol 25 mg at bedtime"},
        {"Dr. Smith, 10 mg, daily", "Dr. Smith 10 mg daily"},
        {"Ferrous sulfate 325 mg, drop, daily", "Ferrous sulfate 325 mg, drop, daily"},
        {"No medication today, thanks.", "No medication today, thanks."},
        {"", ""},
    };
    for (auto [dictated, written] : cases) EXPECT_EQ(punctuate_dose_lines(dictated), written) << dictated;
}

TEST(DoseLines, DirectionWordsAndCountedPeriods) {
    const std::vector<LineWord> words{{"for"}, {"7"}, {"days"}, {"3"}, {"every"}, {"8"}};
    EXPECT_TRUE(is_dose_frequency_at(words, 1));
    EXPECT_TRUE(is_dose_frequency_at(words, 2));
    EXPECT_FALSE(is_dose_frequency_at(words, 3));
    EXPECT_TRUE(is_dose_frequency_at(words, 5));
    EXPECT_FALSE(is_dose_frequency_at(words, 6));
    EXPECT_TRUE(is_dose_unit("MG"));
    EXPECT_FALSE(is_dose_unit("tab"));
}

}  // namespace
}  // namespace mt::services::correction
