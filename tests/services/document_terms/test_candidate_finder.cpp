// Candidate terms found in page texts, against a small fixture word list.
#include "services/document_terms/candidate_finder.h"

#include <gmock/gmock.h>

#include <unordered_set>

namespace mt::services::document_terms::testing {
namespace {

// The views in the set point at string literals, which live as long as the program. The list is in
// lower case and contains() compares exactly.
bool fixture_english(std::string_view word) {
    static const std::unordered_set<std::string_view> words = {
        "the", "report", "was", "late", "settled", "said", "bank", "city", "bill", "house",
        "quarterly", "for", "meeting", "with", "and", "dear", "some", "text", "here", "today",
        "twice", "again", "later"};
    return words.contains(word);
}

// Each string is one page of a file of its own, since next_file follows every page. That is why
// the tests can read the number of files from the number of strings. finish consumes the finder,
// and its empty arguments mean that no term is in use or in a set yet.
std::vector<DocTermCandidate> find(const std::vector<std::string>& pages, bool ocr = false) {
    CandidateFinder finder(fixture_english);
    for (const auto& page : pages) {
        finder.add_page(page, ocr);
        finder.next_file();
    }
    return std::move(finder).finish({}, {});
}

// Sorted by text, so that the cases below do not depend on the scoring order.
std::vector<std::string> terms(const std::string& page) {
    std::vector<std::string> out;
    for (const auto& candidate : find({page})) out.push_back(candidate.term + "/" + candidate.kind);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CandidateFinder, FindsNamesCasesAcronymsAndWords) {
    // A case needs "v." or "vs." with its dot; "v" and "&" leave two names. "of" joins only when a
    // capitalised word follows, so "Bank of the city" falls back to Bank, an everyday word. A
    // leading "The" is dropped, a comma ends a name, and a Monday is cut at the end but kept at
    // the front. A line wholly in capitals yields nothing, not even ACME. OK is too short for an
    // acronym and ABCDEFGHIJK too long.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Smith v. Jones settled.", {"Smith v. Jones/case"}},
        {"Smith v Jones", {"Jones/name", "Smith/name"}},
        {"we saw Smith vs. Jones", {"Smith vs. Jones/case"}},
        {"we saw Smith & Jones", {"Jones/name", "Smith/name"}},
        {"we saw John Smith, Mary Brown", {"John Smith/name", "Mary Brown/name"}},
        {"we saw Bank of America today", {"Bank of America/name"}},
        {"we saw the Bank of the city", {}},
        {"The Smith Report was late.", {"Smith Report/name"}},
        {"told on Monday John Smith said", {"Monday John Smith/name"}},
        {"told John Smith Monday", {"John Smith/name"}},
        {"I was here. Dear\nJohn", {"John/name"}},
        {"QUARTERLY REPORT FOR ACME\nsome text", {}},
        {"ask NASA and COVID19 ok OK THE B ABCDEFGHIJK", {"COVID19/acronym", "NASA/acronym"}},
        {"zorblat api e-mail na\u00efve", {"zorblat/word"}},
        {"told Smith's, Smith\u2019s", {"Smith/name"}},
        {"the meeting with A B C D E F here", {}},
    };
    for (const auto& [page, expected] : cases) {
        EXPECT_EQ(terms(page), expected) << page;
    }
}

TEST(CandidateFinder, CountsOccurrencesFilesAndSnippets) {
    // The first page holds three occurrences, one of them in capitals, and the second page one:
    // count 4, files 2. The capitals are counted under the mixed-case spelling, and each page
    // gives a single snippet although the first has three hits.
    const auto found = find({"told McDonald twice, McDonald again, MCDONALD here",
                             "later McDonald here"});
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].term, "McDonald");
    EXPECT_EQ(found[0].count, 4U);
    EXPECT_EQ(found[0].files, 2U);
    EXPECT_THAT(found[0].snippets, ::testing::ElementsAre("told McDonald twice, McDonald again, MCDONALD here",
                                                          "later McDonald here"));
    // The filler is 72 characters long, enough to keep either name out of the other's snippet. The
    // dots must appear only on the side where text was cut, not at the start or end of the page.
    std::string filler;
    for (int i = 0; i < 24; ++i) filler += "ab ";
    const auto edged = find({"Zanzibar " + filler + " Quixote"});
    ASSERT_EQ(edged.size(), 2U);
    for (const auto& candidate : edged) {
        const auto& snippet = candidate.snippets.at(0);
        if (candidate.term == "Zanzibar") EXPECT_TRUE(snippet.ends_with("...") && !snippet.starts_with("..."));
        else EXPECT_TRUE(snippet.starts_with("...") && !snippet.ends_with("..."));
    }
}

TEST(CandidateFinder, FiltersEverydayNamesLookAlikesAndOrdersByScore) {
    // Bill is also an everyday word. One capitalised use against one in lower case is not enough
    // to keep it, while two capitalised uses and none in lower case are.
    EXPECT_TRUE(find({"paid Bill now", "the bill came"}).empty());
    EXPECT_EQ(find({"paid Bill now", "paid Bill again"}).size(), 1U);
    // "hcuse" is one misread letter away from "house". It is dropped only when the page came from
    // text recognition; in typed text the same word is kept.
    EXPECT_TRUE(find({"a hcuse here"}, true).empty());
    EXPECT_EQ(find({"a hcuse here"}, false).size(), 1U);
    EXPECT_EQ(find({"call Sm1th now"}, true).size(), 0U);

    const auto ordered = find({"met Zeta and alphax"});
    ASSERT_EQ(ordered.size(), 2U);
    EXPECT_EQ(ordered[0].term, "Zeta");  // name: 2 + 1 beats word: 1 + 1
    // Both names score the same, so the order falls back to the term and Alpha comes first
    // although it was found second.
    const auto ties = find({"met Zeta", "met Alpha"});
    EXPECT_EQ(ties[0].term, "Alpha");

    std::string many;
    // The 450 names differ from one another and exceed the limit of 400. NASA is added after them,
    // so it can only come first if the list is sorted before it is cut.
    for (int i = 0; i < 450; ++i) many += "Qz" + std::to_string(1000 + i) + "x met. ";
    CandidateFinder finder(fixture_english);
    finder.add_page(many, false);
    finder.add_page("met NASA and NASA", false);
    // The terms in use and the sets are keyed in lower case, and "nasa" must still mark the
    // candidate NASA.
    auto capped = std::move(finder).finish({"nasa"}, {{"nasa", {"Space"}}});
    ASSERT_EQ(capped.size(), 400U);
    EXPECT_EQ(capped[0].term, "NASA");
    EXPECT_TRUE(capped[0].always_on);
    EXPECT_EQ(capped[0].in_sets, std::vector<std::string>{"Space"});
}

TEST(CandidateFinder, ClassifiesTokens) {
    // A single capital, alone or with digits, is Capitalised and not AllCaps. A capital after a
    // small first letter, a bare number and an empty string are Other.
    for (const auto& [word, kind] : std::vector<std::pair<std::string, TokenClass>>{
             {"Smith", TokenClass::Capitalised}, {"I", TokenClass::Capitalised},
             {"B2", TokenClass::Capitalised}, {"NASA", TokenClass::AllCaps},
             {"iPhone", TokenClass::Other}, {"word", TokenClass::Lower},
             {"42", TokenClass::Other}, {"", TokenClass::Other}}) {
        EXPECT_EQ(classify_token(word), kind) << word;
    }
}

}  // namespace
}  // namespace mt::services::document_terms::testing
