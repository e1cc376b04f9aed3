/*
 * Checks three small text repairs: removing filler words, dropping a spoken "percent" that repeats
 * the sign, and taking the full stop off the last line of a letter. Each is a plain function from
 * text to text, and many rows expect no change, since the risk lies in touching words that are
 * really meant.
 */
#include <gtest/gtest.h>

#include "services/cleanup/fillers.h"
#include "services/cleanup/greetings.h"

namespace mt::services::cleanup {
namespace {

TEST(Fillers, Cases) {
    // The setting decides: "you know" goes only when commas set it off, "mm" stays after a number,
    // whether 5 or five, and upper-case "ER" is kept while "Er," is not. When the opening word
    // goes, the next one takes the capital.
    const std::pair<const char*, const char*> cases[] = {
        {"um, so we went", "So we went"},
        {"We went, um, to the store", "We went to the store"},
        {"We went um to the store", "We went to the store"},
        {"It was, you know, great", "It was great"},
        {"you know what I mean", "you know what I mean"},
        {"Basically, it works", "It works"},
        {"I basically agree", "I basically agree"},
        {"I like it. Um, the next thing", "I like it. The next thing"},
        {"The ER was busy", "The ER was busy"},
        {"ER", "ER"},
        {"Er, yes", "Yes"},
        {"5 mm", "5 mm"},
        {"five mm", "five mm"},
        {"mm, that is good", "That is good"},
        {"umbrella and drum", "umbrella and drum"},
        {"It was great, you know.", "It was great."},
        {"uh", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(remove_filler_words(text), expected) << text;
}

TEST(Fillers, PercentAfterSign) {
    // White space must separate the sign from the word, so "50%percent" stays.
    const std::pair<const char*, const char*> cases[] = {
        {"50% percent of", "50% of"},
        {"50% percent", "50%"},
        {"50%  per cent.", "50%."},
        {"50%percent", "50%percent"},
        {"50% percentage", "50% percentage"},
        {"no sign here", "no sign here"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(drop_percent_word_after_sign(text), expected) << text;
}

TEST(Greetings, SignOffFullStop) {
    // The stop goes only if the text opens like a letter and the last line looks like a name or a
    // closing phrase. "Yes.", a title, four words or an ellipsis keep it, as does a single line.
    // White space behind the stop survives.
    const std::pair<const char*, const char*> cases[] = {
        {"Dear John,\nThanks for the update.\nBest regards,\nMary.",
         "Dear John,\nThanks for the update.\nBest regards,\nMary"},
        {"Hi team,\nThe build is done.\nThanks.", "Hi team,\nThe build is done.\nThanks"},
        {"Hi team,\nIs it done?\nYes.", "Hi team,\nIs it done?\nYes."},
        {"John,\nCan you call me?\nMary.", "John,\nCan you call me?\nMary"},
        {"Notes\nThe patient is stable.\nPlan.", "Notes\nThe patient is stable.\nPlan."},
        {"Hi team,\nAll good.\nBest regards.", "Hi team,\nAll good.\nBest regards"},
        {"Hi team,\nDone.\nMr. Smith.", "Hi team,\nDone.\nMr. Smith."},
        {"John Smith.", "John Smith."},
        {"Hi,\nSee you.\nOne two three four.", "Hi,\nSee you.\nOne two three four."},
        {"Hi,\nSee you.\nWait...", "Hi,\nSee you.\nWait..."},
        {"Hi,\nSee you.\nJohn", "Hi,\nSee you.\nJohn"},
        {"Hi,\nSee you.\nJohn.\n  ", "Hi,\nSee you.\nJohn\n  "},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(fix_greeting_signoff_punctuation(text), expected) << text;
    }
    EXPECT_TRUE(all_name_shaped({"O'Brien", "Smith-Jones"}));
    // One empty word is enough to fail the whole list.
    EXPECT_FALSE(all_name_shaped({"Smith", ""}));
    EXPECT_TRUE(contains_standalone_word({"Mary", "YES"}));
}

}  // namespace
}  // namespace mt::services::cleanup
