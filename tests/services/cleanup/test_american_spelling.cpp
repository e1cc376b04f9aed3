/*
 * Checks the change from British to American spelling on whole words, and the dictionary word set
 * that exempts words from it.
 */
#include "services/cleanup/american_spelling.h"

#include <gtest/gtest.h>

#include "fake_cleanup_store.h"

namespace mt::services::cleanup {
namespace {

TEST(AmericanSpelling, Cases) {
    // A capitalised word changes only at a sentence start, since "Colour Magazine" in mid-sentence
    // may be a name. Forms such as "colouring" or "colour's" stay.
    const std::pair<const char*, const char*> cases[] = {
        {"the colour of the centre", "the color of the center"},
        {"colouring stays", "colouring stays"},
        {"Colour is key", "Color is key"},
        {"I like Colour Magazine", "I like Colour Magazine"},
        {"He left. (Colour matters.)", "He left. (Color matters.)"},
        {"the ANAEMIA was", "the ANEMIA was"},
        {"colour's", "colour's"},
        {"neighbour-hood", "neighbor-hood"},
        {"fAVOUR", "fAVOUR"},
        {"12 + 4 = 16!", "12 + 4 = 16!"},
        {"\xC3\xA9 colour", "\xC3\xA9 color"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(americanise_spelling(text, {}), expected) << text;
}

TEST(AmericanSpelling, DictionaryWordsStayAsWritten) {
    testing::FakeCleanupStore store;
    // Terms are lowercased and split at spaces and hyphens but not at apostrophes, so
    // "O'Neil-Smith" yields "o'neil".
    store.terms = {testing::term_row("Favour Group"), testing::term_row("O'Neil-Smith")};
    const auto words = dictionary_word_set(&store);
    EXPECT_TRUE(words.contains("favour"));
    EXPECT_TRUE(words.contains("o'neil"));
    EXPECT_EQ(americanise_spelling("in favour of colour", words), "in favour of color");
    // A failed query or a null store gives an empty set, not an error.
    store.failing = true;
    EXPECT_TRUE(dictionary_word_set(&store).empty());
    EXPECT_TRUE(dictionary_word_set(nullptr).empty());
}

}  // namespace
}  // namespace mt::services::cleanup
