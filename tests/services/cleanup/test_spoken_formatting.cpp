/*
 * Checks the spoken commands that join words and change capitals. All of them go through one
 * function that works on a line of text, and most cases set a command beside an ordinary sentence
 * with the same words. Sets of words that may stand before or after a command help to tell the two
 * apart. Underneath, the text is split into tokens that keep their whitespace, so parts without a
 * command can be put back unchanged.
 */
#include "services/cleanup/spoken_formatting.h"

#include <gtest/gtest.h>

#include "services/cleanup/formatting_word_sets.h"

namespace mt::services::cleanup {
namespace {

TEST(SpokenFormatting, JoiningCommands) {
    // The parts to be joined must be on one line, with no mark before the command; a comma after
    // it is dropped with it. A single capital is kept at the start of a sentence, as in "plan. B",
    // and lowered inside one, so "plan B no space team" gives "plan bteam". "Kno space" is a
    // letter run together with "no", but "Ino" is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"hello world", "hello world"},
        {"Capital idea", "Capital idea"},
        {"e-nospace mail", "email"},
        {"a-nospace b-nospace c", "abc"},
        {"-nospace mail", "-nospace mail"},
        {"hello nospace world", "helloworld"},
        {"hello, nospace world", "hello, nospace world"},
        {"hello nospace 42", "hello nospace 42"},
        {"nospace world", "nospace world"},
        {"first no space name", "firstname"},
        {"there is no space left", "there is no space left"},
        {"no space here", "no space here"},
        {"first no space, name", "firstname"},
        {"B no space team", "Bteam"},
        {"plan B no space team", "plan bteam"},
        {"plan. B no space team", "plan. Bteam"},
        {"Kno space ate", "Kate"},
        {"call Kno space ate", "call kate"},
        {"Ino space ate", "Ino space ate"},
        {"first no space\nname", "first no space\nname"},
        {"first, no space name", "first, no space name"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(apply_spoken_formatting_commands(text), expected) << text;
    }
}

TEST(SpokenFormatting, CapitalisationCommands) {
    // "caps on" needs its "caps off" on the same line, or both stay as text. "all caps" raises one
    // word and lowers capitals after it when they run to the end of the sentence: "MEETING
    // TOMORROW." is lowered, "MEETING at NOON" is not. "cap" can be attached to its word when a
    // capital shows the seam, so "capTom" works and "captom" stays.
    const std::pair<const char*, const char*> cases[] = {
        {"caps on hello world caps off", "HELLO WORLD"},
        {"caps on hello world caps off.", "HELLO WORLD."},
        {"caps-on hello caps-off, then", "HELLO, then"},
        {"caps on hello world", "caps on hello world"},
        {"caps on hello\nworld caps off", "caps on hello\nworld caps off"},
        {"put the caps on the bottles", "put the caps on the bottles"},
        {"caps on stop. caps off.", "STOP."},
        {"all caps urgent please call", "URGENT please call"},
        {"type it in all caps please", "type it in all caps please"},
        {"write all caps hello", "write all caps hello"},
        {"all caps urgent MEETING TOMORROW.", "URGENT meeting tomorrow."},
        {"all caps urgent MEETING at NOON", "URGENT MEETING at NOON"},
        {"send the all caps NASA REPORT.", "send the NASA report."},
        {"send the all caps NASA now", "send the NASA now"},
        {"send the all caps NASA report", "send the all caps NASA report"},
        {"cap john smith", "John smith"},
        {"the bottle cap was loose", "the bottle cap was loose"},
        {"send it to cap mark", "send it to Mark"},
        {"I want to cap spending", "I want to cap spending"},
        {"cap 5 items", "cap 5 items"},
        {"see CAP report", "see CAP report"},
        {"CAP report", "Report"},
        {"caphello world", "Hello world"},
        {"capTom", "Tom"},
        {"cap-Tom,", "Tom,"},
        {"captom", "captom"},
        {"cap-tom", "cap-tom"},
        {"capable", "capable"},
        {"caprate", "caprate"},
        {"don't cap john", "don't cap john"},
        {"dont cap john", "dont John"},
        {"cap rate, please", "cap rate, please"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(apply_spoken_formatting_commands(text), expected) << text;
    }
    // A run of capitals ends within 41 words.
    std::string long_run = "caps on";
    // With 42 words in between, "caps off" comes one word too late, so the text comes back with
    // both commands still in it.
    for (int i = 0; i < 42; ++i) long_run += " word";
    long_run += " caps off";
    EXPECT_EQ(apply_spoken_formatting_commands(long_run), long_run);
}

TEST(SpokenFormatting, TokensRebuildTheTextExactly) {
    const std::string text = "  one\ttwo \n three  ";
    const auto parts = split_formatting_tokens(text);
    EXPECT_EQ(parts.lead, "  ");
    ASSERT_EQ(parts.tokens.size(), 3u);
    // A token carries the whitespace that follows it and the lead holds what precedes the first
    // one. The last gap is therefore the two trailing spaces, and joining loses nothing.
    EXPECT_EQ(parts.tokens[2].gap, "  ");
    EXPECT_EQ(join_formatting_tokens(parts), text);
}

TEST(SpokenFormattingWordSets, SizesAndLowerCaseLookups) {
    const auto& sets = spoken_formatting_word_sets();
    // The counts pin the word lists: adding or removing a word means changing the number here as
    // well.
    EXPECT_EQ(sets.cap_before.size(), 103u);
    EXPECT_EQ(sets.cap_after.size(), 160u);
    EXPECT_EQ(sets.all_caps_before.size(), 42u);
    EXPECT_EQ(sets.all_caps_after.size(), 66u);
    EXPECT_EQ(sets.no_space_before.size(), 118u);
    EXPECT_EQ(sets.no_space_after.size(), 81u);
    EXPECT_EQ(sets.caps_on_before.size(), 54u);
    EXPECT_TRUE(sets.cap_after.contains("rate"));
    // Lookups are exact and the entries are in lower case, so a word must be lowered before it is
    // looked up. "rate" in this set is what keeps "cap rate" from being read as a command.
    EXPECT_FALSE(sets.cap_after.contains("Rate"));
}

}  // namespace
}  // namespace mt::services::cleanup
