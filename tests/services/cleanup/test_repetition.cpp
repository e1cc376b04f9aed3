/*
 * Checks three ways of removing repeated words: corrections for medical wording, loops of a word
 * or phrase within a line, and plain doubles. They differ in what they spare. The loop check asks
 * for more evidence the shorter the phrase is, and the check for doubles skips words that were
 * already doubled in the decoded text, which are collected beforehand and passed in.
 */
#include "services/cleanup/repetition.h"

#include <gtest/gtest.h>

#include "support/fixture_lexicon.h"

namespace mt::services::cleanup {
namespace {

// Installs the lexicon during static initialisation, ahead of the test bodies.
const bool kRepetitionFixtureLexicon = test::install_fixture_lexicon();

TEST(Repetition, MedicalHallucinations) {
    struct Case {
        const char* text;
        bool healthcare;
        const char* expected;
    };
    // The healthcare flag gates the wording fixes, but whitespace is squeezed either way: "a
    // b\nc" loses its line break too. Only equal words count as repeats, so "disease diseases"
    // stays.
    const Case cases[] = {
        {"Mellitus Mellitus", true, "mellitus"},
        {"type 2 diabetes mellitus mellitus mellitus", true, "type 2 diabetes mellitus"},
        {"disease diseases", true, "disease diseases"},
        {"razuvastat 10 mg", true, "rosuvastatin 10 mg"},
        {"bibasillar crackles", true, "bibasilar crackles"},
        {"a afebrile patient", true, "afebrile patient"},
        {"Mellitus Mellitus", false, "Mellitus Mellitus"},
        {"a  b\nc", false, "a b c"},
        {"  \n ", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fix_medical_hallucinations(c.text, c.healthcare), c.expected) << c.text;
    }
}

TEST(Repetition, LineLoops) {
    // One word must occur four times, a phrase of three words is shown collapsing at three, and
    // one of five words at two. A cut-off last round, as in "five one two", goes with the loop,
    // while words that continue the text, such as "down", are kept. The closing full stop of the
    // last round is saved.
    const std::pair<const char*, const char*> cases[] = {
        {"go go go go", "go"},
        {"go go go", "go go go"},
        {"yes yes", "yes yes"},
        {"I went. I went. Then we left", "I went. Then we left"},
        {"and I went. I went. Then", "and I went. I went. Then"},
        {"we will see you there we will see you there", "we will see you there"},
        {"we will see you there we will see you there.", "we will see you there."},
        {"one two three four five one two three four five one two three four five",
         "one two three four five"},
        {"one two three four five one two three four five one two",
         "one two three four five"},
        {"the cat sat the cat sat the cat sat down", "the cat sat down"},
        {"a  b   c", "a  b   c"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(collapse_repetition_loops(text), expected) << text;
    // Lines are handled one at a time, so blank lines, the final newline and double spaces on
    // lines without a loop survive.
    EXPECT_EQ(collapse_repetition_loops("go go go go\n\nyes  yes\n"), "go\n\nyes  yes\n");
}

TEST(Repetition, DoubledWords) {
    const DecodedDoubles none;
    const DecodedDoubles very{"very"};
    EXPECT_EQ(remove_doubled_words("the the the", none), "the");
    // The comparison ignores case and the first spelling wins.
    EXPECT_EQ(remove_doubled_words("The the", none), "The");
    EXPECT_EQ(remove_doubled_words("very very good", very), "very very good");
    EXPECT_EQ(remove_doubled_words("a  b\nc c\n", none), "a b\nc\n");
    // Doubles are stored in lower case. "good good." is not collected, because the full stop makes
    // its second word differ.
    EXPECT_EQ(collect_decoded_doubles("Very very good good. x"), (DecodedDoubles{"very"}));
}

}  // namespace
}  // namespace mt::services::cleanup
