#include "services/cleanup/spoken_punctuation.h"

#include <gtest/gtest.h>

#include "services/cleanup/label_words.h"
#include "services/cleanup/line_break_words.h"

namespace mt::services::cleanup {
namespace {

TEST(SpokenPunctuation, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"hello comma world period", "hello, world."},
        {"it was great period new paragraph thanks", "it was great.\n\nThanks"},
        {"see you, new line bye", "see you\nBye"},
        {"Dear John, new line thanks", "Dear John,\nThanks"},
        {"yes comma new line two", "yes,\nTwo"},
        {"one comma here", "one comma here"},  // «one» is a determiner
        {"the period of review", "the period of review"},
        {"no comma here", "no comma here"},
        {"wait no period", "wait no."},
        {"sigmoid colon", "sigmoid colon"},
        {"Note colon", "Note:"},
        {"the grace period ends", "the grace period ends"},
        {"grace period 30 days", "grace period 30 days"},
        {"the grace period new line", "the grace.\n"},
        {"see you next week period", "see you next week."},
        {"billing period March 1", "billing period March 1"},
        {"Mr dot Smith", "Mr. Smith"},
        {"wait dot dot dot okay", "wait... okay"},
        {"period period period", "..."},
        {"word period period", "word."},
        {"periodic commas", "periodic commas"},
        {"comma's", ", 's"},
        {"Period hello", ". Hello"},
        {"ten percent of the cost", "ten percent of the cost"},
        {"ten percent", "ten%"},
        {"the contract period ends", "the contract period ends"},
        {"is it done question mark yes", "is it done? Yes"},
        {"new sentence hello", ". Hello"},
        {"yes em dash b", "yes  \u2014 b"},
        {"Recolon meeting at noon", "Re: meeting at noon"},
        // Mended spacing: opening marks keep the space before them, closing marks take one
        // after; a spoken dot inside a name takes no space.
        {"see open parenthesis figure two close parenthesis now", "see (figure two) now"},
        {"he said open quote hi close quote and left", "he said \"hi\" and left"},
        {"example dot com", "example.com"},
        {"report dot PDF", "report. PDF"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(convert_spoken_punctuation(text), expected) << text;
}

TEST(LineBreakWords, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"thanks new line bye", "thanks new line bye"},
        {"Newline", "new line"},
        {"Thanks. Newline here", "Thanks. Newline here"},
        {"Use Newline here", "Use new line here"},
        {"add a newline here", "add a newline here"},
        {"print the newline character", "print the newline character"},
        {"Newline Inc", "Newline Inc"},
        {"Thanks. newline Regards", "Thanks. new line Regards"},
        {"then Newline.", "then Newline."},
        {"comma newline see you", "comma new line see you"},
        {"thanks nu line see you", "thanks new line see you"},
        {"new-line", "new line"},
        {"newline-separated", "newline-separated"},
        {"newline's", "newline's"},
        {"New line newline", "New line new line"},
        {"Hi Nextparagraph Bye", "Hi next paragraph Bye"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_line_break_words(text), expected) << text;
    const auto pair = match_line_break_words("line", "break");
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->phrase, "line break");
    EXPECT_FALSE(pair->variant);
    EXPECT_FALSE(match_line_break_words("new-", "line").has_value());
}

TEST(LabelWords, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"Recolon meeting at noon", "Re colon meeting at noon"},
        {"RXCOMMA", "RX comma"},
        {"Subjectperiod", "Subject period"},
        {"Semicolon", "Semicolon"},
        {"Cleancolon", "Cleancolon"},
        {"Recomma", "Re comma"},
        {"colon", "colon"},
        {"kama new line", "comma new line"},
        {"Kama, next paragraph", "comma, next paragraph"},
        {"kham a newline", "comma newline"},
        {"Kama Sutra", "Kama Sutra"},
        {"kham b new line", "kham b new line"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(split_label_words(text), expected) << text;
    EXPECT_EQ(clean_words_ahead("  (New) LINE, x", 2), (std::vector<std::string>{"new", "line"}));
}

}  // namespace
}  // namespace mt::services::cleanup
