#include "services/text/word_tests.h"

#include <gtest/gtest.h>

namespace mt::services::text {
namespace {

TEST(ReplaceWholeWords, Cases) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        bool case_sensitive;
        const char* expected;
    };
    const Case cases[] = {
        {"the cat and the catalog", "cat", "dog", false, "the dog and the catalog"},
        {"Cat and CAT", "cat", "Dog", false, "Dog and Dog"},
        {"Cat and cat", "cat", "dog", true, "Cat and dog"},
        {"aaa", "aa", "b", false, "aaa"},
        {"cat.", "cat", "dog", false, "dog."},
        {"(cat)", "cat", "dog", false, "(dog)"},
        {"cat", "", "dog", false, "cat"},
        {"a aa aaa aa", "aa", "b", false, "a b aaa b"},
        // Unicode matching: full lower-case mapping, final sigma folded.
        {"\xC3\x89T\xC3\x89 and \xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "summer", false,
         "summer and summer"},
        {"\xCE\x9F\xCE\xA3 \xCE\xBF\xCF\x82", "\xCE\xBF\xCF\x83", "x", false, "x x"},
        // A letter glued to the match (outside ASCII too) keeps it from being a whole word.
        {"caf\xC3\xA9t", "caf", "x", false, "caf\xC3\xA9t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_whole_words(c.text, c.from, c.to, c.case_sensitive), c.expected) << c.text;
    }
}

TEST(BlankTemplateFields, OnlyWellFormedFieldsAreBlanked) {
    EXPECT_EQ(blank_template_fields("Dear {first_name},"), "Dear ___,");
    EXPECT_EQ(blank_template_fields("{} {a b} {x"), "{} {a b} {x");
    EXPECT_EQ(blank_template_fields("{{x}}"), "{___}");
}

TEST(CloseSpelling, Cases) {
    EXPECT_FALSE(is_close_spelling("abc", "abc"));
    EXPECT_TRUE(is_close_spelling("abcd", "ab"));
    EXPECT_TRUE(is_close_spelling("colour", "color"));
    EXPECT_TRUE(is_close_spelling("test", "tost"));
    EXPECT_FALSE(is_close_spelling("test", "taxi"));
    EXPECT_TRUE(is_close_spelling("abcde", "abxye"));  // 2 edits of 5: 40
    EXPECT_FALSE(is_close_spelling("abcd", "axyd"));   // 2 edits of 4: 50
}

TEST(CapsOnlyFix, Cases) {
    EXPECT_TRUE(is_caps_only_fix("NASA", "nasa"));
    EXPECT_FALSE(is_caps_only_fix("MAY", "may"));    // a calendar word
    EXPECT_FALSE(is_caps_only_fix("MARK", "mark"));  // a name
    EXPECT_FALSE(is_caps_only_fix("A", "a"));
    EXPECT_FALSE(is_caps_only_fix("NASA", "Nasa"));
    EXPECT_FALSE(is_caps_only_fix("NASA", "nas"));
}

TEST(NameWords, CalendarAndFirstNames) {
    EXPECT_TRUE(is_name_or_calendar_word("june"));
    EXPECT_TRUE(is_name_or_calendar_word("jones"));  // fixture first name
    EXPECT_FALSE(is_name_or_calendar_word("June"));
    EXPECT_FALSE(is_name_or_calendar_word("table"));
    EXPECT_EQ(trim_text("  (Hello, world!) "), "Hello, world");
    EXPECT_EQ(trim_text("--"), "");
}

}  // namespace
}  // namespace mt::services::text
