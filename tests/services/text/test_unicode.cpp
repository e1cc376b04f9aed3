#include "base/text/unicode.h"
#include "base/text/string_edits.h"

#include <gtest/gtest.h>

namespace mt::services::text {
namespace {

TEST(Unicode, WalkingReplacesBadInputAndAlwaysMovesOn) {
    const std::string text = "a\xC3\xA9\xFF" "b\xE2\x82";  // a, é, a stray byte, b, a cut-off sequence
    EXPECT_FALSE(base::text::is_valid_utf8(text));
    EXPECT_EQ(base::text::to_valid_utf8(text),
              "a\xC3\xA9\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_TRUE(base::text::is_valid_utf8(base::text::to_valid_utf8(text)));
    EXPECT_TRUE(base::text::is_valid_utf8("\xEF\xBF\xBD"));  // a real U+FFFD is well formed
    EXPECT_EQ(base::text::decode_at(text, 1).cp, U'é');
    EXPECT_EQ(base::text::decode_at(text, 1).size, 2u);
    EXPECT_EQ(base::text::decode_before(text, 3).cp, U'é');
    EXPECT_EQ(base::text::decode_at(text, 3).cp, base::text::kReplacementCharacter);
    EXPECT_EQ(base::text::char_count("h\xC3\xA9llo"), 5u);
}

TEST(Unicode, PropertiesFollowTheCharacterDatabase) {
    EXPECT_TRUE(base::text::is_alphabetic(U'é'));
    EXPECT_TRUE(base::text::is_alphabetic(U'ж'));
    EXPECT_FALSE(base::text::is_alphabetic(U'5'));
    EXPECT_TRUE(base::text::is_numeric(U'٣'));  // Arabic-Indic three
    EXPECT_TRUE(base::text::is_numeric(U'½'));
    EXPECT_TRUE(base::text::is_white_space(U'\u00A0'));
    EXPECT_TRUE(base::text::is_white_space(U'\u2003'));
    EXPECT_FALSE(base::text::is_white_space(U'\u200B'));  // zero width space is not White_Space
    EXPECT_TRUE(base::text::is_uppercase(U'Ä'));
    EXPECT_TRUE(base::text::is_lowercase(U'ß'));
    // Lower-case letters are general category Ll alone, not everything with the property.
    EXPECT_TRUE(base::text::is_lowercase_letter(U'ß'));
    EXPECT_TRUE(base::text::is_lowercase_letter(U'q'));
    EXPECT_FALSE(base::text::is_lowercase_letter(U'Q'));
    EXPECT_TRUE(base::text::is_lowercase(U'ª'));
    EXPECT_FALSE(base::text::is_lowercase_letter(U'ª'));  // feminine ordinal indicator, Lo
    EXPECT_TRUE(base::text::is_lowercase(U'ʰ'));
    EXPECT_FALSE(base::text::is_lowercase_letter(U'ʰ'));  // modifier letter small h, Lm
}

TEST(Unicode, FullCaseMappings) {
    EXPECT_EQ(base::text::to_upper("stra\xC3\x9F"
                                   "e"),
              "STRASSE");
    EXPECT_EQ(base::text::to_lower("\xC3\x84PFEL"), "\xC3\xA4pfel");
    EXPECT_EQ(base::text::to_lower("HELLO"), "hello");
    std::string one;
    base::text::append_upper(one, U'ß');
    EXPECT_EQ(one, "SS");
    // İ lower-cases to i with a combining dot: one character becomes two.
    EXPECT_EQ(base::text::lower_each_char("\xC4\xB0"), "i\xCC\x87");
}

TEST(Unicode, TrimmingAndSplitting) {
    EXPECT_EQ(base::text::trim_white_space("\u00A0 a b\n"), "a b");
    const auto pieces = base::text::split_white_space("  one\u2003two\n\nthree ");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1], "two");
    EXPECT_EQ(base::text::trim_to_alphanumeric("(\xC3\xA9t\xC3\xA9!)"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(base::text::trim_to_alphanumeric("..."), "");
    EXPECT_EQ(base::text::join(base::text::split_white_space(" a \u3000 b\t"), " "), "a b");
    EXPECT_EQ(base::text::join({}, ", "), "");
    EXPECT_EQ(base::text::find_ascii_ci("A Spell here", "spell"), 2u);
    EXPECT_TRUE(base::text::ends_with_ascii_ci("FULL STOP", "stop"));
}

TEST(Unicode, LastCharactersNeverSplitACharacter) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view expected;
    };
    const Case cases[] = {
        {"h\xC3\xA9llo", 4, "\xC3\xA9llo"},
        {"a\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},  // four bytes, one character
        {"ab", 5, "ab"},                                   // shorter than asked
        {"ab", 0, ""},
        {"", 3, ""},
        {"a\xE2\x82", 1, "\xE2\x82"},                    // a cut-off sequence counts as one
        {"a\x80\x80", 2, "\x80\x80"},                    // stray continuation bytes one each
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::text::last_chars(c.text, c.count), c.expected)
            << c.text << " / " << c.count;
    }
}

TEST(Unicode, FindAsciiCaseBlind) {
    constexpr auto none = std::string_view::npos;
    struct Case {
        std::string_view text, needle;
        std::size_t from, expected;
    };
    const Case cases[] = {
        {"A Spell here", "spell", 0, 2},
        {"sSsPELL", "spell", 0, 2},             // earlier first letters that do not start it
        {"spell SPELL", "spell", 1, 6},         // from skips the first
        {"spell", "spell", 0, 0},               // the whole text
        {"xx spel", "spell", 0, none},          // cut at the end
        {"spell", "spell", 1, none},            // from past the last start
        {"spell", "spell", 99, none},
        {"ab", "abc", 0, none},                 // needle longer than the text
        {"a /HOME/ b /home/", "/home/", 3, 11}, // a first byte that is no letter
        {"\xC3\x89SPEECH", "speech", 0, 2},   // bytes above ASCII never match a letter
        {"abc", "", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::text::find_ascii_ci(c.text, c.needle, c.from), c.expected)
            << c.text << " / " << c.needle;
    }
}

}  // namespace
}  // namespace mt::services::text
