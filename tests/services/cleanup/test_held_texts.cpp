/*
 * Checks how texts are taken out of a transcript and put back later. Storing a text yields a short
 * run of control bytes that stands in for it, and restoring swaps that run for the stored text by
 * its index. Restoring also repairs the punctuation and capital just after the inserted text, and
 * drops runs that match nothing. Text from outside has to lose its delimiter bytes before anything
 * is held, or it could pass for a placeholder.
 */
#include "services/cleanup/held_texts.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_files.h"

namespace mt::services::cleanup {
namespace {

// A placeholder is this byte, the decimal index with digits written as \x10 to \x19, then the end
// byte; index 12 gives \x11\x12 in between.
const std::string kStart = "\x02";
const std::string kEnd = "\x03";

TEST(HeldTexts, PlaceholdersComeBackInPlace) {
    HeldTexts held;
    std::string text = "a " + hold_text(held, "Smith") + " b";
    // "Smith" took index 0, so these take 1 to 11 and the last two, w9 and w10, need two digits.
    for (int i = 0; i < 11; ++i) text += " " + hold_text(held, "w" + std::to_string(i));
    EXPECT_EQ(make_shortcut_placeholder(0), "\x02\x10\x03");
    EXPECT_EQ(make_shortcut_placeholder(12), "\x02\x11\x12\x03");
    EXPECT_EQ(restore_shortcut_placeholders(held, text), "a Smith b w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10");
}

TEST(HeldTexts, SeamAfterAHeldText) {
    // The ending of the held text decides the seam. After "Normal exam." a following full stop is
    // dropped and the next letter becomes a capital, while "x" and the empty text leave what
    // follows as it was. Spaces after the mark don't hide it, as "Done!  " shows.
    const HeldTexts held{"Normal exam.", "Note:", "x", "line\n", "Done!  ", "Ende.", ""};
    const auto p = [](std::size_t index) { return make_shortcut_placeholder(index); };
    const std::pair<std::string, std::string> cases[] = {
        {"Findings " + p(0) + ". next step", "Findings Normal exam. Next step"},
        {p(1) + " : ;", "Note: ;"},
        {p(3) + " , . more", "line\n More"},
        {p(2) + ". more", "x. more"},
        {p(4) + " ok", "Done!   Ok"},
        {p(0) + " \n straße", "Normal exam. \n Straße"},
        {p(5) + " ßtraße", "Ende. SStraße"},
        {p(0) + " 5 items", "Normal exam. 5 items"},
        {p(0) + p(0) + " again", "Normal exam.Normal exam. Again"},
        {p(2) + " " + p(0) + " a", "x Normal exam. A"},
        {p(6) + ". b", ". b"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(restore_shortcut_placeholders(held, text), expected) << text;
}

TEST(HeldTexts, UnmatchedPlaceholdersVanishWithAWarning) {
    const HeldTexts held{"A", "B"};
    // The held list has indexes 0 and 1, so 2 is out of range. An unclosed run loses its start
    // byte and digits but keeps the text behind them, and 25 nines must be dropped without
    // overflowing into a valid index. Digits or an end byte without a start byte are ordinary text
    // and log nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"x" + make_shortcut_placeholder(2) + "y", "xy"},
        {"x" + kStart + kEnd + "y", "xy"},
        {"x" + kStart + "\x11", "x"},
        {kStart + "\x11" + "a" + kEnd, "a" + kEnd},
        {kStart + "\x11" + make_shortcut_placeholder(1), "B"},
        {kStart + std::string(25, '\x19') + kEnd + "z", "z"},
        {"stray \x11 and " + kEnd, "stray \x11 and " + kEnd},
    };
    const mt::testing::TemporaryFolder dir;
    int run = 0;
    for (const auto& [text, expected] : cases) {
        std::string restored;
        {
            // A fresh log name per case keeps one case's warning from satisfying the next.
            const mt::testing::LogCapture log(dir.path() / ("log" + std::to_string(run++)));
            restored = restore_shortcut_placeholders(held, text);
            const bool stray = text.starts_with("stray");
            EXPECT_EQ(log.has_message("Spoken shortcuts: unmatched placeholder dropped"), !stray) << text;
        }
        EXPECT_EQ(restored, expected);
    }
    const std::string forged = "a" + make_shortcut_placeholder(0) + "b";
    // With nothing held, the text comes back untouched, placeholder bytes included.
    EXPECT_EQ(restore_shortcut_placeholders({}, forged), forged);
}

TEST(HeldTexts, OutsideTextCannotForgeAPlaceholder) {
    // The literal is split because b is a hex digit and would otherwise become part of the \x03
    // escape.
    std::string text = "a\x02\x10\x03" "b";
    strip_placeholder_delimiters(text);
    EXPECT_EQ(restore_shortcut_placeholders({"SECRET"}, text), "a\x10" "b");
}

}  // namespace
}  // namespace mt::services::cleanup
