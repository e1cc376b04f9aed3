/*
 * Runs whole transcripts through the cleanup pipeline and checks the final text, the spelled words
 * and the order in which stages ran. Most tests record a trace, a list of stage labels each paired
 * with a text, by starting it before the run and taking it afterwards. Fakes for the store and the
 * correction stages are passed in by pointer through the services, so they must outlive the run.
 * The edition name, the options and the final-pass flag together choose which stages take part.
 */
#include "services/cleanup/pipeline.h"

#include <thread>

#include <gtest/gtest.h>

#include "fake_cleanup_store.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/cleanup/stage_trace.h"
#include "support/fixture_lexicon.h"

namespace mt::services::cleanup {
namespace {

// Initialised at namespace scope so that the lexicon is in place before the first test body runs.
const bool kFixtureLexicon = test::install_fixture_lexicon();

// Returns views instead of copies, so the trace has to stay alive while the labels are read; the
// callers keep it in a Traced.
std::vector<std::string_view> labels_of(const StageTrace& trace) {
    std::vector<std::string_view> labels;
    for (const auto& [label, text] : trace) labels.push_back(label);
    return labels;
}

struct Traced {
    PostprocessResult result;
    StageTrace trace;
};

Traced run_traced(std::string text, const CleanupServices& services, std::optional<std::string_view> edition,
                  const PostprocessOptions& options, bool final_pass) {
    // The trace must be started before the run and taken after it, or the stages of this run are
    // not the ones returned.
    start_stage_trace();
    auto result = postprocess_transcript(std::move(text), services, edition, options, "test", final_pass);
    return {std::move(result), take_stage_trace()};
}

PostprocessOptions all_on() { return {.remove_fillers = true, .auto_punctuate = true,
                                      .snippet_expansion = true, .extra_formatting = true}; }

TEST(Pipeline, StageLabelsOfAFinalPass) {
    testing::FakeCleanupStore store;
    store.snippets = {{"sig", "Regards", false}};
    const auto traced = run_traced("hello world sig", {.store = &store}, "healthcare", all_on(), true);
    // The order is part of the check: shortcuts are held before the stages that rewrite wording,
    // so "Regards" comes out exactly as stored. "spelling mode" and "doubled words" are absent
    // because this text gives them nothing to do; other tests below look for them. "dose line
    // commas" is here because the edition is healthcare.
    const std::vector<std::string_view> expected{
        "decoded",           "undo title case",     "no space split",     "spell before name",
        "doctor before spelled", "medical hallucinations", "context rules", "specialty corrections",
        "shortcuts held",    "expansions",          "dose line commas",   "scratch that form",
        "spoken punctuation", "spoken corrections", "heading labels",     "fillers",
        "percent after sign", "american spelling",  "punctuation and capitals", "repetition loops",
        "prompt term echoes", "legal citations",    "sign-off full stop"};
    EXPECT_EQ(labels_of(traced.trace), expected);
    EXPECT_EQ(traced.result.text, "Hello world Regards");
}

TEST(Pipeline, StageLabelsOfANonFinalPass) {
    const auto traced = run_traced("very very good period", {}, "general",
                                   {.remove_fillers = false, .auto_punctuate = false,
                                    .snippet_expansion = false, .extra_formatting = false},
                                   false);
    // With the four options off and no final pass, these nine stages still run. A new stage that
    // ignores the options has to be added here too.
    const std::vector<std::string_view> expected{
        "decoded",          "medical hallucinations", "context rules", "specialty corrections",
        "shortcuts held",   "spoken corrections",     "repetition loops", "prompt term echoes",
        "legal citations"};
    EXPECT_EQ(labels_of(traced.trace), expected);
    EXPECT_TRUE(traced.result.spelled_words.empty());
    // Spoken punctuation is a final-pass stage, and the decoded double stays.
    EXPECT_EQ(traced.result.text, "very very good period");
}

TEST(Pipeline, SpelledWordsSurviveEveryStage) {
    // The spelled word is held while the other stages run, so "Colour" keeps its u through the
    // american spelling stage. Repeats are reported once per spelling, hence two entries. The
    // finished text has 23 bytes before its full stop, above the 20 that go without one.
    const auto traced = run_traced("spell c o l o u r and spell c o l o u r again", {}, "general", all_on(), true);
    EXPECT_EQ(traced.result.spelled_words, (std::vector<std::string>{"Colour", "Colour"}));
    // Before the held words counted with their own length, the take looked too short for its
    // closing full stop.
    EXPECT_EQ(traced.result.text, "Colour and Colour again.");
    const auto labels = labels_of(traced.trace);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "spelling mode"), labels.end());
}

TEST(Pipeline, OnlyDoublesMadeByLaterStagesAreReduced) {
    // Doubles found in the decoded text are remembered and spared. "very very" is one of them,
    // while "the the" appears only after "um" is removed and is therefore reduced. At 21 bytes the
    // first result gets a full stop; "Send the report", with 15, gets none.
    PostprocessOptions options = all_on();
    const auto kept = run_traced("it was very very good", {}, "general", options, true);
    EXPECT_EQ(kept.result.text, "It was very very good.");
    // The filler stage leaves «the the» behind; the decoded text had no double.
    const auto reduced = run_traced("send the um the report", {}, "general", options, true);
    EXPECT_EQ(reduced.result.text, "Send the report");
    const auto labels = labels_of(reduced.trace);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "doubled words"), labels.end());
}

// Stands in for the correction stages: it notes the slots it is called for and passes the text
// through, except that the citation slot appends a visible mark. Slots pile up over several runs
// until a test clears them, and healthcare_seen holds the value from the latest call.
class RecordingCorrections final : public CorrectionStages {
public:
    std::vector<CorrectionSlot> slots;
    std::optional<std::string> run(CorrectionSlot slot, const std::string& text, const CorrectionRun& run) override {
        slots.push_back(slot);
        healthcare_seen = run.healthcare_take;
        if (slot == CorrectionSlot::LegalCitations) return text + " [cited]";
        return text;
    }
    bool healthcare_seen = false;
};

TEST(Pipeline, LegalCitationsFollowTheEditionAndTheSwitch) {
    RecordingCorrections corrections;
    const CleanupServices services{.corrections = &corrections};
    PostprocessOptions options = all_on();
    // Punctuation is off so that the text keeps its small first letter and can be compared as
    // typed.
    options.auto_punctuate = false;

    // The switch is set through a free function and not through the services or options, so it
    // outlasts a single run. The test leaves it on.
    set_legal_citations_enabled(false);
    auto off = run_traced("see the statute", services, "legal", options, true);
    ASSERT_GE(off.trace.size(), 2u);
    // One more stage is traced after the citations, so their entry is second to last. A
    // switched-off stage still leaves its label, with the same text as the entry before it.
    const auto& last = off.trace[off.trace.size() - 2];
    EXPECT_EQ(last.first, "legal citations");
    EXPECT_EQ(last.second, off.trace[off.trace.size() - 3].second);
    EXPECT_EQ(off.result.text, "see the statute");

    set_legal_citations_enabled(true);
    EXPECT_EQ(run_traced("see the statute", services, "legal", options, true).result.text,
              "see the statute [cited]");
    // The edition is compared with its case: "Legal" does not get the citation stage even with the
    // switch on.
    EXPECT_EQ(run_traced("see the statute", services, "Legal", options, true).result.text,
              "see the statute");
    EXPECT_TRUE(legal_citations_enabled());
}

TEST(Pipeline, HealthcareNeedsTheExactEditionName) {
    RecordingCorrections corrections;
    const CleanupServices services{.corrections = &corrections};
    for (std::string_view edition : {"Healthcare", "healthcare "}) {
        // The recorder is shared by the runs, so old slots have to go before counting.
        corrections.slots.clear();
        const auto traced = run_traced("Mellitus Mellitus", services, edition, all_on(), true);
        EXPECT_EQ(std::count(corrections.slots.begin(), corrections.slots.end(), CorrectionSlot::DoseLineCommas), 0);
        // The function takes no argument and reports on the run that just ended, so ask it before
        // starting another.
        EXPECT_FALSE(is_healthcare_take());
        EXPECT_EQ(traced.result.text, "Mellitus Mellitus");
    }
    // With the exact name, the hallucination stage reduces the pair to "mellitus" and the capitals
    // stage makes it "Mellitus". In the loop above the same pair was already in the decoded text,
    // so the general removal of doubles spared it.
    const auto traced = run_traced("Mellitus Mellitus", services, "healthcare", all_on(), true);
    EXPECT_TRUE(is_healthcare_take());
    EXPECT_TRUE(corrections.healthcare_seen);
    EXPECT_EQ(traced.result.text, "Mellitus");
}

TEST(Pipeline, PromptTermEchoesNeedThreeLineStarts) {
    testing::FakeCleanupStore store;
    store.terms = {testing::term_row("Patient", true), testing::term_row("x", true)};
    PostprocessOptions options{.remove_fillers = false, .auto_punctuate = false,
                               .snippet_expansion = false, .extra_formatting = false};
    // All options are off and the pass is not final, which leaves the echo stage as the one
    // expected to change these texts. The store is captured by reference, so setting it to fail
    // later affects the next run.
    auto run = [&](std::string text) {
        return postprocess_transcript(std::move(text), {.store = &store}, "general", options, "test", false).text;
    };
    // Three sentences open with the term and a colon, which is enough: the label is removed from
    // all of them and the next word gets a capital. With two, the text stays.
    EXPECT_EQ(run("Patient: is stable. Patient: eats well. Patient: sleeps."),
              "Is stable. Eats well. Sleeps.");
    EXPECT_EQ(run("Patient: is stable. Patient: eats well."), "Patient: is stable. Patient: eats well.");
    // After the line break stage the text is one line; the echo must be followed by words.
    EXPECT_EQ(run("Patient: a. Patient: b. Patient:"), "Patient: a. Patient: b. Patient:");
    // This text has three labels with words after each, so it would be shortened if the terms
    // could be read. A failing store must leave the text alone and not end the run.
    store.failing = true;
    EXPECT_EQ(run("Patient: a. Patient: b. Patient: c."), "Patient: a. Patient: b. Patient: c.");
}

TEST(Pipeline, AnEmptySlotLeavesTheTextToTheOtherStages) {
    // Services are empty and no edition is given, yet the built-in stages still turn "comma" into
    // a mark and add the capital.
    const auto result = postprocess_transcript("hello comma world", {}, std::nullopt, all_on(), "test", true);
    EXPECT_EQ(result.text, "Hello, world");
}

TEST(Pipeline, BadUtf8AndForgedPlaceholdersAreDefused) {
    // The lone lead byte \xC3 becomes the three-byte replacement character. The placeholder
    // delimiters are stripped and the digit byte \x10 stays behind as plain text.
    const auto result = postprocess_transcript(std::string("caf\xC3 ok \x02\x10\x03"), {}, "general",
                                               all_on(), "test", true);
    EXPECT_EQ(result.text, "Caf\xEF\xBF\xBD ok \x10");
}

TEST(Pipeline, RunsOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates under them, and each thread
    // writes just its own element. That is why no lock is needed.
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                results[t] = postprocess_transcript("um hello comma world period", {}, "general", all_on(),
                                                    "live_typing_phrase", true)
                                 .text;
            }
        });
    }
    // Joining comes before reading, or the comparison would race with the writers.
    for (auto& thread : threads) thread.join();
    for (const auto& text : results) EXPECT_EQ(text, "Hello, world.");
}

TEST(Pipeline, LanguageSwitch) {
    // A missing language counts as English, and the code is matched without regard to case.
    EXPECT_TRUE(language_is_english(std::nullopt));
    EXPECT_TRUE(language_is_english("EN"));
    EXPECT_FALSE(language_is_english("de"));
}

}  // namespace
}  // namespace mt::services::cleanup
