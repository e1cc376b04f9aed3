/*
 * Checks the stage that tidies spacing, sets capitals at sentence starts and closes longer texts
 * with a full stop. One function does all of it in a single call, and a flag adds the spelling of
 * known acronyms and of clock times. The cases are mostly pairs that differ in one detail, so each
 * pair marks a border of a rule.
 */
#include "services/cleanup/punctuation_capitals.h"

#include <gtest/gtest.h>

namespace mt::services::cleanup {
namespace {

TEST(PunctuationAndCapitals, Cases) {
    struct Case {
        const char* text;
        // Turns on acronyms and clock times; the last two cases show that without it "P.M." and
        // "api" stay as written.
        bool extra;
        const char* expected;
    };
    // A closing bracket prevents the added full stop. Acronyms match whole words, so "pdfx" is
    // left alone while "pdf-files" is changed. For times, the stop after "p.m." survives at the
    // end of the text, before a bracket and before "We", but goes before "Eastern" and "then",
    // where the sentence runs on. Literals with \x9F are split because the e after it is a hex
    // digit.
    const Case cases[] = {
        {"", false, ""},
        {"   ", false, ""},
        {"hello  world .", false, "Hello world."},
        {"i think i'm right", false, "I think I'm right"},
        {"this is a longer sentence without a mark", false,
         "This is a longer sentence without a mark."},
        {"abcdefghij abcdefghi", false, "Abcdefghij abcdefghi"},    // 20 bytes: no stop
        {"abcdefghij abcdefghij", false, "Abcdefghij abcdefghij."},  // 21 bytes
        {"a longer text that ends (in brackets)", false, "A longer text that ends (in brackets)"},
        {"wait.what", false, "Wait.what"},
        {"done!next", false, "Done!Next"},
        {"5 people came", false, "5 people came"},
        {"one \n two", false, "One\nTwo"},
        {"stra\xC3\x9F" "e ok", false, "Stra\xC3\x9F" "e ok"},
        {"\xC3\x9F" "e", false, "SSe"},
        // Mended: «i.e.» and «e.g.» do not end the sentence.
        {"i.e. that", false, "I.e. that"},
        {"we need fruit, e.g. apples and pears", false, "We need fruit, e.g. apples and pears."},
        {"send the pdfs via the api", true, "Send the PDFs via the API."},
        {"Pdf", true, "PDF"},
        {"pdfx", true, "Pdfx"},
        {"pdf-files and URL's", true, "PDF-files and URL's"},
        {"at 5 P.M. Eastern", true, "At 5 pm Eastern"},
        {"meet at 5 p.m. We will talk", true, "Meet at 5 pm. We will talk."},
        {"at 5 p.m. then lunch", true, "At 5 pm then lunch"},
        {"at 5 p.m.,", true, "At 5 pm,"},
        {"10:30 A.M.", true, "10:30 am."},
        {"I am here", true, "I am here"},
        {"5 a.m.)", true, "5 am.)"},
        {"at 5 P.M. Eastern", false, "At 5 P.M. Eastern"},
        {"the api", false, "The api"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_punctuation_and_capitals(c.text, c.extra), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace mt::services::cleanup
