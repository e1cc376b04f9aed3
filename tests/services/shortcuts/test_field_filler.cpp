/*
 * Checks how dictated words are matched to the named fields of a template. One table pairs field
 * names and spoken words with the expected outcome, and a single loop passes each row to
 * fill_template_fields over the whole text. A second test narrows the range to show that words
 * outside it have no effect. In both, an unfilled field is a nullopt in its own position, and
 * consumed_end is an offset into the full text.
 */
#include "services/shortcuts/fields/field_filler.h"

#include <gtest/gtest.h>

namespace mt::services::shortcuts::fields {
namespace {

struct Case {
    std::vector<std::string> fields;
    std::string words;
    bool taken;
    std::vector<std::optional<std::string>> values;
    std::string rest;  // the dictated text from consumed_end on (taken cases)
};

TEST(FieldFiller, EveryEdgeCase) {
    using V = std::vector<std::optional<std::string>>;
    // With two fields the position in values matters: "pulse 72" skips bp and fills the second
    // place, giving {nullopt, "72"}.
    const std::vector<std::string> bp_hr{"bp", "hr"};
    const std::vector<std::string> ab{"a", "b"};
    const std::vector<std::string> a{"a"};
    const Case cases[] = {
        // paired readings
        {bp_hr, "blood pressure 120 over 80 heart rate 72", true, V{"120/80", "72"}, ""},
        {bp_hr, "120 over 80 blood pressure 72 pulse", true, V{"120/80", "72"}, ""},
        {bp_hr, "120 over 80 blood pressure 72 pulse, and more", true, V{"120/80", "72"}, ", and more"},
        {bp_hr, "blood pressure 120 over 80 heart rate 72 end fields thanks", true, V{"120/80", "72"}, " thanks"},
        // sequential readings
        {bp_hr, "pulse 72", true, V{std::nullopt, "72"}, ""},
        {bp_hr, "pulse is 72", true, V{std::nullopt, "72"}, ""},
        {ab, "3 4", true, V{"3", "4"}, ""},
        {ab, "skip 4", true, V{std::nullopt, "4"}, ""},
        {ab, "3 next field 4", true, V{"3", "4"}, ""},
        {a, "scratch that 4", false, V{std::nullopt}, ""},
        {a, "5 scratch that", false, V{std::nullopt}, ""},
        {ab, "5 scratch that 6", true, V{"6", std::nullopt}, ""},
        {a, "5 end fields", true, V{"5"}, ""},
        {a, "5 thanks", true, V{"5"}, " thanks"},
        {a, "\n5", false, V{std::nullopt}, ""},
        {a, " 5\n6", true, V{"5"}, "\n6"},
        {a, ". 72", false, V{std::nullopt}, ""},
        {{"hr"}, ". Pulse 72", true, V{"72"}, ""},
        {bp_hr, "Blood pressure. 120 over 80.", true, V{"120/80", std::nullopt}, "."},
        {bp_hr, "Blood pressure. Pulse 72", true, V{std::nullopt, "72"}, ""},
        {{"hr", "spo2"}, "pulse-ox 98", false, V{std::nullopt, std::nullopt}, ""},
        {{"spo2"}, "o2 sat 2 liters", false, V{std::nullopt}, ""},
        {{"temp"}, "temperature 98 point 6", true, V{"98.6"}, ""},
        {{"bp", "hr"}, "72 pulse", true, V{std::nullopt, "72"}, ""},
        {{"hr"}, "pulse 900", false, V{std::nullopt}, ""},
        {{"notes"}, "notes patient is stable", true, V{"patient is stable"}, ""},
        {a, "", false, V{std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        // The filler takes one following text per field, so the vector has the same length as the
        // fields; here they are empty strings.
        std::vector<std::string> following(c.fields.size());
        const auto result = fill_template_fields(c.words, 0, c.words.size(), c.fields, following);
        EXPECT_EQ(result.taken, c.taken) << c.words;
        // For a refused row only the taken flag is compared; its values and rest are placeholders
        // in the table.
        if (!c.taken) continue;
        EXPECT_EQ(result.values, c.values) << c.words;
        EXPECT_EQ(c.words.substr(result.consumed_end), c.rest) << c.words;
    }
}

TEST(FieldFiller, WordsBeforeStartAndAfterEndAreNotRead) {
    const std::string text = "insert vitals 72 insert other 80";
    // The range 13 to 17 covers " 72 ": offset 13 is the space after "vitals" and 17 the "i" of
    // the second "insert". The 80 further on must not be picked up.
    const auto result = fill_template_fields(text, 13, 17, {"hr"}, {""});
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(result.values[0], "72");
    // Counted from the start of text, not from 13: the digits stand at 14 and 15, so consumption
    // ends at 16 and the space stays.
    EXPECT_EQ(result.consumed_end, 16u);
    // An empty range, and below it an empty list of fields, are refused and not taken with zero
    // values.
    EXPECT_FALSE(fill_template_fields(text, 13, 13, {"hr"}, {""}).taken);
    EXPECT_FALSE(fill_template_fields(text, 13, 17, {}, {}).taken);
}

}  // namespace
}  // namespace mt::services::shortcuts::fields
