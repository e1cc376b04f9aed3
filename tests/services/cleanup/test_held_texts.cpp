#include "services/cleanup/held_texts.h"

#include <gtest/gtest.h>

namespace mt::services::cleanup {
namespace {

TEST(HeldTexts, PlaceholdersComeBackInPlace) {
    HeldTexts held;
    std::string text = "a " + hold_text(held, "Smith") + " b";
    for (int i = 0; i < 11; ++i) text += " " + hold_text(held, "w" + std::to_string(i));
    EXPECT_EQ(placeholder_for(10), "\x02\x11\x10\x03");
    EXPECT_EQ(restore_shortcut_placeholders(held, text), "a Smith b w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10");
}

TEST(HeldTexts, RepeatedMarksAfterAPlaceholderAreDropped) {
    const HeldTexts held{"Regards.", "Note:", "x", "line\n"};
    const std::pair<std::string, std::string> cases[] = {
        {placeholder_for(0) + ".", "Regards."},
        {placeholder_for(0) + ",", "Regards."},
        {placeholder_for(1) + ": y", "Note: y"},
        {placeholder_for(2) + ".", "x."},
        {placeholder_for(3) + ";", "line\n"},
        {"gone" + placeholder_for(9) + "!", "gone!"},
        {"\x02\x11", "\x02\x11"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(restore_shortcut_placeholders(held, text), expected);
    EXPECT_EQ(restore_shortcut_placeholders({}, "plain"), "plain");
}

TEST(HeldTexts, OutsideTextCannotForgeAPlaceholder) {
    std::string text = "a\x02\x10\x03" "b";
    strip_placeholder_delimiters(text);
    EXPECT_EQ(restore_shortcut_placeholders({"SECRET"}, text), "a\x10" "b");
}

}  // namespace
}  // namespace mt::services::cleanup
