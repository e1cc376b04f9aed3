/*
 * Covers two separate ways of reducing spoken text: the normal form by which command phrases are
 * compared, and the check for built-in phrases. They differ on U+2019, which the first turns into
 * an apostrophe and the second treats as a word break.
 */
#include "services/voice_commands/phrase_normal_form.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(PhraseNormalForm, KeepsLettersNumbersAndApostrophes) {
    // Punctuation and the invalid byte act as breaks, so "Sign-off" becomes two words and not
    // "signoff". Runs of breaks shrink to one space, none is left at the ends, and a phrase of
    // marks alone becomes empty.
    const struct {
        std::string_view phrase;
        std::string_view normal;
    } cases[] = {
        {"Sign-off, please!", "sign off please"},
        {"Don\u2019t  SEND", "don't send"},
        {"   Sign   off  ", "sign off"},
        {"SIGN OFF!", "sign off"},
        {"Stra\u00dfe 42", "stra\u00dfe 42"},
        {"\u0130stanbul", "i\u0307stanbul"},  // full lower-casing
        {"?!, ...", ""},
        {"bad \xff byte", "bad byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalized_phrase_text(c.phrase), c.normal) << c.phrase;
}

TEST(BuiltinPhrases, ScratchDeleteUndoOnceOrTwiceAfterFillers) {
    // The whole text has to match: leading fillers, then one phrase, said once or twice. A third
    // repeat, a mix of two phrases, a trailing word or a filler alone all fail.
    const struct {
        std::string_view text;
        bool builtin;
    } cases[] = {
        {"Scratch that!", true},
        {"scratch that scratch that", true},
        {"undo that", true},
        {"Um, delete that.", true},
        {"um uh scratch that", true},
        {"scratch that please", false},
        {"scratch that delete that", false},
        {"scratch that scratch that scratch that", false},
        {"um", false},
        {"", false},
        {"scratch\u2019that", true},  // U+2019 is a break in this form
        {"SCRATCH THAT", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_builtin_phrase(c.text), c.builtin) << c.text;
}

}  // namespace
}  // namespace mt::services
