/*
 * Calls the SQL function mt_word_count on a table of SQL expressions and checks how many pieces of
 * text it finds between runs of white space.
 */
#include "database_test_support.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

class WordCount : public testing::DatabaseTest {};

TEST_F(WordCount, CountsPiecesBetweenUnicodeWhiteSpace) {
    struct Case {
        const char* sql_value;
        std::int64_t words;
    };
    // Each expression is pasted into the SELECT as it stands, so the quotes are part of the SQL:
    // 42 is an integer here, and values that are not text count 0. The cast gives a, a bad byte, a
    // space and b; the bad byte does not split the word.
    const Case cases[] = {
        {"''", 0},
        {"'   '", 0},
        {"'  two   words  '", 2},
        {"'three' || char(9) || 'separate' || char(10) || 'words'", 3},
        {"'no' || char(160) || 'break'", 2},             // U+00A0
        {"'ideographic' || char(12288) || 'space'", 2},  // U+3000
        {"'line' || char(8232) || 'separator'", 2},      // U+2028
        {"'next' || char(133) || 'line'", 2},            // U+0085
        {"'zero' || char(8203) || 'width'", 1},          // U+200B is not white space
        {"'unit' || char(31) || 'separator'", 1},        // U+001F neither
        {"'well-known, hyphenated!'", 2},
        {"CAST(X'61FF2062' AS TEXT)", 2},  // invalid UTF-8 reads as U+FFFD
        {"NULL", 0},
        {"42", 0},
        {"4.5", 0},
        {"X'616263'", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integer(std::string("SELECT mt_word_count(") + c.sql_value + ")"), c.words)
            << c.sql_value;
    }
}

}  // namespace
}  // namespace mt::services
