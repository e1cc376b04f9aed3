/*
 * Checks how words dictated letter by letter are found, joined and protected. Spelling mode
 * replaces each one with a placeholder and stores the word in the held texts, and the test helper
 * restores them to make the outcome readable. Separate functions deal with a title in front of
 * "spell" and with a name attached by a hyphen. Titles go first, because they look for the word
 * "spell", which spelling mode consumes.
 */
#include "services/cleanup/spelling_mode.h"

#include <gtest/gtest.h>

#include "services/cleanup/held_texts.h"

namespace mt::services::cleanup {
namespace {

struct Spelled {
    std::string text;
    std::vector<std::string> words;
};

Spelled spell(std::string_view text) {
    // Both calls must use the same list, since the placeholders are indexes into it.
    HeldTexts held;
    auto result = apply_spelling_mode(text, held);
    return {restore_shortcut_placeholders(held, result.text), result.spelled_words};
}

TEST(SpelledWords, SpellingMode) {
    struct Case {
        const char* text;
        const char* restored;
        std::vector<std::string> words;
    };
    // Letters may be single, dotted, hyphenated or alphabet words, with "fox trot" counting as one
    // f. "cap" raises the next letter, even when run together as in "MCCAP D". The stop after the
    // last letter is dropped before a small word and kept before a capital. A final "a" is a
    // letter at the end of the text but an article in "a bit". "a dizzy spell" is the noun, until
    // a comma separates the two words.
    const Case cases[] = {
        {"spell S M I T H", "Smith", {"Smith"}},
        {"spell sierra mike India tango hotel", "Smith", {"Smith"}},
        {"spell fox trot o x", "Fox", {"Fox"}},
        {"spell all caps N A S A", "NASA", {"NASA"}},
        {"all caps spell N A S A", "NASA", {"NASA"}},
        {"spell m c cap d o n a l d", "McDonald", {"McDonald"}},
        {"spell S. M. I. T. H. and", "Smith and", {"Smith"}},
        {"spell S. M. I. T. H. The", "Smith. The", {"Smith"}},
        {"a dizzy spell S M", "a dizzy spell S M", {}},
        {"vasovagal spell", "vasovagal spell", {}},
        {"dizzy, spell S M I T H", "dizzy, Smith", {"Smith"}},
        {"spell a", "spell a", {}},
        {"spell I", "spell I", {}},
        {"spell a I", "spell a I", {}},
        {"spell S M I T H a bit", "Smith a bit", {"Smith"}},
        {"spell S M I T H a", "Smitha", {"Smitha"}},
        {"spell G A R C I A SAID PERIOD", "Garcia said period", {"Garcia"}},
        {"spell S-M-I-T-H-Garcia", "Smith Garcia", {"Smith"}},
        {"spell K-I-M-Jones", "Kim-Jones", {"Kim"}},
        {"spell that B O B and spell B O B", "Bob and Bob", {"Bob", "Bob"}},
        {"spell MCCAP D", "McD", {"McD"}},
        {"no spelling here", "no spelling here", {}},
    };
    for (const auto& c : cases) {
        const auto result = spell(c.text);
        EXPECT_EQ(result.text, c.restored) << c.text;
        EXPECT_EQ(result.words, c.words) << c.text;
    }
}

TEST(SpelledWords, NoMoreThanFortyLetters) {
    std::string text = "spell";
    // Five letters over the limit, to show that the word stops at 40 and the span is still found.
    for (int i = 0; i < 45; ++i) text += " b";
    const auto spans = find_spelled_words(text);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].word.size(), 40u);
}

TEST(SpelledWords, SpanStartsAtThePrefix) {
    const auto spans = find_spelled_words("x all caps spell N A S A");
    ASSERT_EQ(spans.size(), 1u);
    // The span takes in "all caps" as well as "spell", so replacing it leaves no command words
    // behind. It starts after "x " at 2 and ends at 24, one past the last letter, which is also
    // the length of the text.
    EXPECT_EQ(spans[0].start, 2u);
    EXPECT_EQ(spans[0].end, 24u);
}

TEST(SpelledWords, TitlesBeforeNames) {
    // "spell" is dropped when a name follows. An ordinary word like "Check" leaves it in place,
    // and so do single letters, which spelling mode needs to find later.
    const std::pair<const char*, const char*> cases[] = {
        {"Dr. spell Garcia", "Dr. Garcia"},
        {"Dr. spell Check", "Dr. spell Check"},
        {"Dr. spell S M I T H", "Dr. spell S M I T H"},
        {"doctor spell Garcia", "Dr. Garcia"},
        {"Mr spell Lopez today", "Mr Lopez today"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(apply_spell_before_name(text), expected) << text;
    EXPECT_EQ(apply_doctor_before_spelled("Doctor spell S M I T H"), "Dr. spell S M I T H");
    EXPECT_EQ(apply_doctor_before_spelled("the doctors spell S M"), "the doctors spell S M");
    // The two steps in pipeline order: the title is shortened while "spell" is still there, then
    // the letters are joined.
    EXPECT_EQ(spell(apply_doctor_before_spelled("Doctor spell S M I T H")).text, "Dr. Smith");
}

TEST(SpelledWords, HyphenSpelling) {
    auto word = read_hyphen_spelling("-Garcia rest");
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->first, "Garcia");
    // The second value is the number of bytes used, hyphen included: "-Garcia" is 7 and " rest" is
    // left for the caller.
    EXPECT_EQ(word->second, 7u);
    word = read_hyphen_spelling("-Report");
    ASSERT_TRUE(word.has_value());
    // An ordinary word loses its capital, while a name keeps it. "-Jones" gives no result, which
    // is why "K-I-M-Jones" above keeps its hyphen.
    EXPECT_EQ(word->first, "report");
    EXPECT_FALSE(read_hyphen_spelling("-Jones").has_value());
    EXPECT_FALSE(read_hyphen_spelling("-x").has_value());
    EXPECT_FALSE(read_hyphen_spelling("Garcia").has_value());
}

}  // namespace
}  // namespace mt::services::cleanup
