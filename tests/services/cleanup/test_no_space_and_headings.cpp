/*
 * Checks two small text repairs that work without any held texts or services. One splits a
 * run-together "nospace" back into the two spoken words, which the joining commands can then read;
 * the other gives known labels at the start of a line their usual capitals. Both leave spacing and
 * line ends as they found them.
 */
#include <gtest/gtest.h>

#include "services/cleanup/heading_labels.h"
#include "services/cleanup/no_space_split.h"

namespace mt::services::cleanup {
namespace {

TEST(NoSpaceSplit, Cases) {
    // What stands before "nospace" decides: "over" and the single letter x are split off, while
    // "is" and "ovr" leave the word whole. A hyphen in front turns into a space, and an opening
    // bracket blocks the split.
    const std::pair<const char*, const char*> cases[] = {
        {"plain  text\tstays", "plain  text\tstays"},
        {"NOSPACE", "no space"},
        {"Nospace,", "no space,"},
        {"(nospace)", "(nospace)"},
        {"hello-nospace world", "hello no space world"},
        {"isnospace", "isnospace"},
        {"xnospace", "x no space"},
        {"over-nospace", "over no space"},
        {"overnospace", "over no space"},
        {"ovrnospace", "ovrnospace"},
        {"wordnospace  a  hello-nospace.", "word no space  a  hello no space."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(split_no_space_words(text), expected) << text;
}

TEST(HeadingLabels, Cases) {
    // A label counts when it opens its line, after optional blanks, and the colon follows
    // directly. So "see dx:" and "re :" stay, and "report:" is not taken for "re". Labels that
    // already begin with a capital are kept, as both "Re:" and "RE:" show.
    const std::pair<const char*, const char*> cases[] = {
        {"re: budget", "Re: budget"},
        {"  cc: Finance", "  CC: Finance"},
        {"Re: budget", "Re: budget"},
        {"RE: budget", "RE: budget"},
        {"re : budget", "re : budget"},
        {"see dx: flu", "see dx: flu"},
        {"report: x", "report: x"},
        {"notes: see below", "Notes: see below"},
        {"note: x", "Note: x"},
        {"noted: x", "noted: x"},
        {"fyi: a\r\n\tbcc: b\n", "FYI: a\r\n\tBCC: b\n"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(capitalise_heading_labels(text), expected) << text;
}

}  // namespace
}  // namespace mt::services::cleanup
