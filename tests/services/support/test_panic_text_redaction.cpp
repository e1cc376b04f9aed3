/*
 * Checks how the text of a panic is made fit to record: compared values and quoted text are
 * removed, the lines are joined into one and the length is capped.
 */
#include "services/support/panic_text_redaction.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(PanicTextRedaction, FiltersPrivateText) {
    // `left:` and `right:` lines vanish whole. A newline becomes a space and indentation stays,
    // hence three spaces before `second`. Text in backticks is removed when it follows the char
    // boundary wording, and an unclosed quote runs to the end and gets a closing mark.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"assertion `left == right` failed\n  left: \"secret one\"\n right: \"secret two\"\n",
         "assertion `left == right` failed"},
        {"first\n  second\nthird", "first   second third"},
        {"line one\r\nline two\r\n", "line one line two"},
        {"byte index 7 is not a char boundary; it is inside 'é' (bytes 6..8) of `my secret text`",
         "byte index 7 is not a char boundary; it is inside 'é' (bytes 6..8) of [text removed]"},
        {"range of `sliced` without the boundary words",
         "range of `sliced` without the boundary words"},
        {"could not open \"C:\\\\Users\\\\ann\\\\notes.txt\" now",
         "could not open \"[removed]\" now"},
        {"quote \"with \\\" escaped\" end", "quote \"[removed]\" end"},
        {"ends inside \"a quote", "ends inside \"[removed]\""},
        {"lone opening quote \"", "lone opening quote \"[removed]\""},
        {"", ""},
        {"left: 1\n   right: 2", ""},
        {"  left:x stays? no\nkeep 'single' and `back`", "keep 'single' and `back`"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(redact_panic_text(text), expected) << text;
    }
}

TEST(PanicTextRedaction, KeepsAtMost400Characters) {
    EXPECT_EQ(redact_panic_text(std::string(401, 'x')), std::string(400, 'x'));
    std::string wide;
    for (int i = 0; i < 401; ++i) wide += "\xF0\x9F\x98\x80";  // one character outside the BMP
    const std::string kept = redact_panic_text(wide);
    // The limit counts characters, not bytes: 400 emoji of 4 bytes make 1,600 bytes.
    EXPECT_EQ(kept.size(), 400u * 4);
    EXPECT_EQ(kept, wide.substr(0, 1600));
}

}  // namespace
}  // namespace mt::services
