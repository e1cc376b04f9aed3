#include "services/correction/legal_citations.h"

#include <gtest/gtest.h>

#include "services/correction/citation_numbers.h"

namespace mt::services::correction {
namespace {

std::optional<std::string> number_in(std::string_view text, std::size_t max_digits = 9) {
    const auto tokens = split_citation_tokens(text);
    auto read = read_number_at(tokens, 0, max_digits);
    if (!read || read->index != tokens.size()) return std::nullopt;
    return read->digits;
}

TEST(SpokenNumbers, ReadsDictatedNumbers) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"five fifty", "550"},
        {"nineteen eighty four", "1984"},
        {"four oh one", "401"},
        {"one hundred and twelve", "112"},
        {"two thousand seven", "2007"},
        {"two thousand", "2000"},
        {"two thousand five hundred twelve", "2512"},
        {"oh five", std::nullopt},
        {"0550", std::nullopt},
        {"twenty zero", "200"},
        {"sixty-two", "62"},
        {"1983", "1983"},
    };
    for (const auto& [text, digits] : cases) EXPECT_EQ(number_in(text), digits) << text;
}

TEST(SpokenNumbers, StopsAtGapsAndMisplacedMultipliers) {
    auto tokens = split_citation_tokens("sixty, two");
    EXPECT_EQ(read_number_at(tokens, 0, 9)->index, 1u);
    tokens = split_citation_tokens("sixty  two");
    EXPECT_EQ(read_number_at(tokens, 0, 9)->digits, "60");
    tokens = split_citation_tokens("fifty hundred");
    auto read = read_number_at(tokens, 0, 9);
    EXPECT_EQ(read->digits, "50");
    EXPECT_EQ(read->index, 1u);
    EXPECT_EQ(read_number_at(split_citation_tokens("12345"), 0, 4), std::nullopt);
}

TEST(SpokenNumbers, ReadsNumbersEndingAtAToken) {
    auto tokens = split_citation_tokens("Twombly five fifty U");
    auto read = read_number_ending_at(tokens, 3, 4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->digits, "550");
    EXPECT_EQ(read->index, 1u);
    EXPECT_EQ(read_number_ending_at(tokens, 1, 4), std::nullopt);  // "Twombly" is no number
    EXPECT_EQ(read_number_ending_at(tokens, 0, 4), std::nullopt);
    tokens = split_citation_tokens("x 42 USC");
    EXPECT_EQ(read_number_ending_at(tokens, 2, 2)->digits, "42");
}

TEST(LegalCitations, WritesCitations) {
    const std::pair<const char*, const char*> cases[] = {
        // no trigger, or a citation that fails a test: unchanged
        {"Nothing to see here.", "Nothing to see here."},
        {"Smith v Jones 550 U S 544 (2007)", "Smith v. Jones, 550 U.S. 544 (2007)"},
        {"Bell Atlantic v Twombly five fifty U S five forty four two thousand seven",
         "Bell Atlantic v. Twombly, 550 U.S. 544 (2007)"},
        {"Roe v Wade 410 US 113, 1973.", "Roe v. Wade, 410 U.S. 113 (1973)."},
        {"Acme Inc. v Beta Corp. 12 F 3d 45 (1994)", "Acme Inc. v. Beta Corp., 12 F.3d 45 (1994)"},
        {"Smith v Jones 12 f 45", "Smith v Jones 12 f 45"},
        {"Smith v Jones 12 F 45", "Smith v. Jones, 12 F. 45"},
        {"See 550 U S 544 (2007).", "See 550 U S 544 (2007)."},
        {"Smith v Jones 55000 U S 544", "Smith v Jones 55000 U S 544"},
        {"Smith v Jones 550 U S 544123", "Smith v Jones 550 U S 544123"},
        {"Smith v Jones 550 U S 544 (1700)", "Smith v. Jones, 550 U.S. 544 (1700)"},
        {"smith v jones 550 U S 544", "smith v jones 550 U S 544"},
        {"Smith v. ... 550 U S 544", "Smith v. ..., 550 U.S. 544"},
        {"42 USC 1983", "42 U.S.C. \xC2\xA7 1983"},
        {"42 U S C section 1983", "42 U.S.C. \xC2\xA7 1983"},
        {"42 usc 1983", "42 usc 1983"},
        {"40 CFR part 60", "40 C.F.R. Part 60"},
        {"40 C F R part 60.5 applies", "40 C.F.R. Part 60.5 applies"},
        {"42 USC part 60", "42 USC part 60"},
        {"15 U.S.C. \xC2\xA7 78j-1", "15 U.S.C. \xC2\xA7 78j-1"},
        {"rule 12 b 6", "rule 12(b)(6)"},
        {"Rule 12 b", "Rule 12 b"},
        {"rule 9 a of the motion", "rule 9 a of the motion"},
        {"rule 9a.", "rule 9(a)."},
        {"rule 9 a 1 then", "rule 9 a 1 then"},
        {"rule 9 a 1.", "rule 9(a)(1)."},
        {"rule 12b", "rule 12(b)"},
        {"rule of civil procedure 56 c one a", "rule of civil procedure 56(c)(1)(A)"},
        {"rule 12(b)(6)", "rule 12(b)(6)"},
    };
    for (auto [dictated, written] : cases) {
        EXPECT_EQ(format_legal_citations(dictated), written) << dictated;
    }
}

TEST(LegalCitations, OverlappingReplacementsKeepTheFirstOrLongest) {
    // Both a case and a code citation could start inside this text; the one that starts
    // first wins and the rest is copied.
    EXPECT_EQ(format_legal_citations("Smith v Jones 42 F 3d 1 and 42 USC 1983"),
              "Smith v. Jones, 42 F.3d 1 and 42 U.S.C. \xC2\xA7 1983");
}

}  // namespace
}  // namespace mt::services::correction
