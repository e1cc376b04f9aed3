// Whole dictations through every stage, per edition, with the correction stages still the
// identity ones.

#include <gtest/gtest.h>

#include "fake_cleanup_store.h"
#include "services/cleanup/pipeline.h"
#include "services/cleanup/pipeline_flags.h"

namespace mt::services::cleanup {
namespace {

// One dictation with the text expected at the end; `edition` also labels a failed check.
struct Golden {
    const char* edition;
    const char* decoded;
    const char* finished;
    // Words the speaker spelled out letter by letter, expected beside the text.
    std::vector<std::string> spelled;
};

// Each call builds its own store, so the three editions see the same dictionary and snippet, and
// nothing carries over.
PostprocessResult finish(const Golden& golden) {
    testing::FakeCleanupStore store;
    store.terms = {testing::term_row("Favour Group")};
    store.snippets = {{"mysig", "Dr. Kim, %clipboard%", false}};
    // The clipboard text consists of words that are also spoken commands. If the expansion went
    // through the command stage, they would turn into punctuation marks.
    const CleanupServices services{.store = &store, .read_clipboard = [] { return std::string("comma period"); }};
    const PostprocessOptions options{.remove_fillers = true, .auto_punctuate = true,
                                     .snippet_expansion = true, .extra_formatting = true};
    return postprocess_transcript(golden.decoded, services, golden.edition, options,
                                  "stop_recording_and_transcribe_postprocess", true);
}

TEST(Golden, Editions) {
    // Set once before the loop, so it holds for all three editions and not just the legal one.
    set_legal_citations_enabled(true);
    const Golden cases[] = {
        {"general",
         "um so i wanted to say hello comma the meeting is at 5 p.m. period new paragraph "
         "spell S M I T H will send the colour report period scratch that period the report goes "
         "out tomorrow period new line best regards new line cap mary period",
         // The cancelled sentence goes with the paragraph break before it; the
         // spelled word is still offered for the dictionary.
         "So I wanted to say hello, the meeting is at 5 pm. The report goes out tomorrow.\n"
         "Best regards\nMary", {"Smith"}},
        {"healthcare",
         "patient has type 2 diabetes mellitus mellitus period the haemoglobin a1c is 8 percent "
         "period give 5 mg no wait 10 mg daily period new line plan colon follow up in two weeks "
         "period mysig",
         // The clipboard's words stay words: the expansion is held from the stages.
         "Patient has type 2 diabetes mellitus. The hemoglobin a1c is 8%. Give 10 mg daily.\n"
         "Plan: follow up in two weeks. Dr. Kim, comma period.", {}},
        {"legal",
         "Dear Counsel comma new paragraph please see exhibit 5 attached period the court will "
         "rule next week period I need to scratch that comma it itches period new paragraph "
         "sincerely comma new line cap john cap smith period",
         "Dear counsel,\n\nPlease see exhibit 5 attached. The court will rule next week. I need to "
         "scratch that comma it itches.\n\nSincerely,\nJohn Smith", {}},
    };
    for (const auto& golden : cases) {
        const auto result = finish(golden);
        EXPECT_EQ(result.text, golden.finished) << golden.edition;
        // Compared apart from the text, because a spelled word can be reported although its
        // sentence was cancelled.
        EXPECT_EQ(result.spelled_words, golden.spelled) << golden.edition;
    }
}

}  // namespace
}  // namespace mt::services::cleanup
