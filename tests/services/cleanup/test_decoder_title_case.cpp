/*
 * Checks how text that a speech decoder wrote with a capital on every word is put back into lower
 * case without harming names. Spoken commands such as "Comma" or "New Line" and the spoken
 * shortcut names give such text away; common words, dictionary terms and name-like words then
 * decide which capitals stay. The last test covers the word helpers behind those decisions.
 */
#include "services/cleanup/decoder_title_case.h"

#include <gtest/gtest.h>

#include "fake_cleanup_store.h"
#include "services/cleanup/case_words.h"

namespace mt::services::cleanup {
namespace {

TEST(DecoderTitleCase, Cases) {
    // A run of capitals holding a name keeps all of them, while the command and what follows are
    // lowered: "Please Call Dr Garcia Tomorrow" stays, "Comma Thanks" does not. "Will You" is
    // lowered as a verb before a common word, but "Will Smith" is kept. Sentences are judged one
    // by one, so "Meeting With John." is untouched beside a lowered one.
    const std::pair<const char*, const char*> cases[] = {
        {"Please Send Report Today Comma Thanks", "Please send report today comma thanks"},
        {"Please Call Dr Garcia Tomorrow Comma Thanks", "Please Call Dr Garcia Tomorrow comma thanks"},
        {"See Exhibit 5 Comma Thanks", "See Exhibit 5 comma thanks"},
        {"Thanks Will You Call Comma", "Thanks will you call comma"},
        {"Thanks Will Smith Comma", "Thanks Will Smith comma"},
        {"Meeting With John. Please Send Report Today Comma Thanks",
         "Meeting With John. Please send report today comma thanks"},
        {"Send it to Garcia.", "Send it to Garcia."},
        {"Dear Team, the agenda is attached.", "Dear team, the agenda is attached."},
        {"Please greet Dear Team", "Please greet Dear Team"},
        {"Dear MRS, Garcia", "Dear Mrs. Garcia"},
        {"Dear DR. Garcia", "Dear Dr. Garcia"},
        {"Send My Report New Line Thanks", "Send my report new line thanks"},
        // "the" is on the first-name list, so a capital «The» reads as a name.
        {"Send The Report New Line Thanks", "Send The Report new line thanks"},
    };
    testing::FakeCleanupStore store;
    for (const auto& [text, expected] : cases) EXPECT_EQ(undo_decoder_title_case(text, &store), expected) << text;
}

TEST(DecoderTitleCase, DictionaryTermsKeepTheirCapitals) {
    const std::string text = "Call Red Team Today Comma Thanks";
    // Only the term's exact capitals protect it.
    for (const char* written : {"Red team", "RED TEAM"}) {
        EXPECT_EQ(lowercase_decoder_title_case(text, {}, {written}, {}), "Call red team today comma thanks");
    }
    // A protected term inside the run of capitals makes the run a name.
    EXPECT_EQ(lowercase_decoder_title_case(text, {}, {"Red Team"}, {}), "Call Red Team Today comma thanks");
    // The words of any dictionary term keep their capital too.
    testing::FakeCleanupStore store;
    // Unlike the exact match above, a lower-case term is enough here: "red" protects "Red", and
    // with it the whole run.
    store.terms = {testing::term_row("red")};
    EXPECT_EQ(undo_decoder_title_case(text, &store), "Call Red Team Today comma thanks");
}

TEST(DecoderTitleCase, SpokenShortcutNamesShowTitleCase) {
    testing::FakeCleanupStore store;
    // The full name must occur with capitals: "Sign" alone is only half of "sign off" and proves
    // nothing.
    store.spoken_names = {"sign off"};
    EXPECT_TRUE(is_decoder_title_case("Please Insert Sign Off", store.spoken_names));
    EXPECT_FALSE(is_decoder_title_case("please insert sign off", store.spoken_names));
    EXPECT_FALSE(is_decoder_title_case("Please Insert Sign", store.spoken_names));
}

TEST(DecoderTitleCase, NoCapitalMeansNoDatabaseRead) {
    testing::FakeCleanupStore store;
    EXPECT_EQ(undo_decoder_title_case("all lower case comma text", &store), "all lower case comma text");
    // Text without a capital returns before the store is asked, which spares a query for ordinary
    // dictation.
    EXPECT_EQ(store.reads, 0);
    // Without a dictionary, through an error or a null store, the correction still runs; only the
    // protection of terms is lost.
    store.failing = true;
    EXPECT_EQ(undo_decoder_title_case("Please Send Report Comma Thanks", &store),
              "Please send report comma thanks");
    EXPECT_EQ(undo_decoder_title_case("Please Send Report Comma Thanks", nullptr),
              "Please send report comma thanks");
}

TEST(CaseWords, Tests) {
    // Hyphens and apostrophes inside a word belong to it, while the one trailing "word-" is
    // dropped.
    const auto words = split_case_words("rock-'n'-roll word- O'Brien");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].written, "rock-'n'-roll");
    EXPECT_EQ(words[1].written, "word");

    // Each hyphenated part may start with a capital or be a number. A second capital within a
    // part, as in "O'Brien", rules the shape out, and so does a single letter.
    for (const char* title : {"Hello", "Well-Known", "Covid-19", "O'brien", "Ab"}) {
        EXPECT_TRUE(is_title_case_word(title)) << title;
    }
    for (const char* other : {"NASA", "I", "McDonald", "O'Brien", "2020", "A", "hello"}) {
        EXPECT_FALSE(is_title_case_word(other)) << other;
    }
    // The word starts at index 7; the bracket, quote and space before it are skipped to reach the
    // full stop. A comma or colon does not end a sentence.
    EXPECT_TRUE(is_sentence_start("Yes. \"(Word", 7));
    EXPECT_FALSE(is_sentence_start("Yes, Word", 5));
    EXPECT_FALSE(is_sentence_start("Yes: Word", 5));
    EXPECT_TRUE(is_sentence_start("Word", 0));

    EXPECT_TRUE(is_common_word("am"));
    EXPECT_FALSE(is_common_word("x-ray"));  // "x" is not a common part in the fixture list
    EXPECT_TRUE(is_common_word("test-2020"));
    EXPECT_FALSE(is_common_word("don't"));  // "don" is not an English word in the fixture
    EXPECT_FALSE(is_common_word("garcia"));

    const std::string modal = "May be";
    const auto modal_words = split_case_words(modal);
    EXPECT_TRUE(is_modal_before_common_word(modal_words, modal, 0));
    // Gives the same two words as "May be"; the comma shows only in the text, which is why the
    // text is passed along with the words.
    const std::string comma = "May, be";
    EXPECT_FALSE(is_modal_before_common_word(split_case_words(comma), comma, 0));
    const std::string name = "Will Smith";
    EXPECT_FALSE(is_modal_before_common_word(split_case_words(name), name, 0));
}

}  // namespace
}  // namespace mt::services::cleanup
