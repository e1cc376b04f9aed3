#include "services/speaker_labels/speaker_segment_cleanup.h"

#include "services/cleanup/fake_cleanup_store.h"
#include "services/cleanup/pipeline_flags.h"

#include "speaker_segment_printing.h"

#include <gtest/gtest.h>

namespace mt::services {

namespace {

using cleanup::CorrectionSlot;

SpeakerSegment seg(std::uint32_t speaker, std::string text) { return {.text = std::move(text), .speaker = speaker}; }

// Records the correction slots in the order they ran, with the text each saw.
class RecordingCorrections final : public cleanup::CorrectionStages {
  public:
    std::vector<std::pair<CorrectionSlot, std::string>> runs;
    std::optional<std::string> run(CorrectionSlot slot, const std::string& text, const cleanup::CorrectionRun& run) override {
        runs.emplace_back(slot, text);
        EXPECT_EQ(run.caller_label, "stop_recording_and_transcribe_segments");
        return std::nullopt;
    }
    std::vector<CorrectionSlot> slots() const {
        std::vector<CorrectionSlot> out;
        for (const auto& [slot, text] : runs) out.push_back(slot);
        return out;
    }
};

const cleanup::PostprocessOptions kImportOptions{
    .remove_fillers = false, .auto_punctuate = true, .snippet_expansion = true, .extra_formatting = true};

TEST(SpeakerSegmentCleanup, RunsTheCorrectionSlotsInOrderPerSegment) {
    RecordingCorrections corrections;
    const cleanup::CleanupServices services{.corrections = &corrections};
    SpeakerSegments segments{seg(1, "first"), seg(2, "second")};
    stop_recording_and_transcribe_segments(segments, services, "general", kImportOptions, false);
    const std::vector per_segment{CorrectionSlot::DictionaryCorrections, CorrectionSlot::TermSnap,
                                  CorrectionSlot::ContextRules, CorrectionSlot::SpecialtyCorrections};
    auto twice = per_segment;
    twice.insert(twice.end(), per_segment.begin(), per_segment.end());
    EXPECT_EQ(corrections.slots(), twice);
    EXPECT_EQ(corrections.runs[4].second, "second");
    // Specialty corrections see the punctuated text.
    EXPECT_EQ(corrections.runs[3].second, "First");

    cleanup::set_legal_citations_enabled(true);
    RecordingCorrections legal;
    const cleanup::CleanupServices legal_services{.corrections = &legal};
    SpeakerSegments one{seg(1, "text")};
    stop_recording_and_transcribe_segments(one, legal_services, "legal", kImportOptions, false);
    cleanup::set_legal_citations_enabled(false);
    ASSERT_EQ(legal.runs.size(), 5u);
    EXPECT_EQ(legal.runs.back(), std::pair(CorrectionSlot::LegalCitations, std::string("Text.")));
}

TEST(SpeakerSegmentCleanup, ImportsSkipTheFinalPassStages) {
    const cleanup::CleanupServices services;
    const std::string spoken = "hello comma world period give 5 mg no wait 10 mg daily";
    SpeakerSegments imported{seg(1, spoken)};
    stop_recording_and_transcribe_segments(imported, services, "general", kImportOptions, false);
    EXPECT_EQ(imported, (SpeakerSegments{seg(1, "Hello comma world period give 10 mg daily.")}));
    SpeakerSegments take{seg(1, spoken)};
    stop_recording_and_transcribe_segments(take, services, "general", kImportOptions, true);
    EXPECT_EQ(take, (SpeakerSegments{seg(1, "Hello, world. Give 10 mg daily.")}));
}

TEST(SpeakerSegmentCleanup, ExpandsShortcutsOnlyWhenSwitchedOn) {
    cleanup::testing::FakeCleanupStore store;
    store.snippets = {{.trigger = "sigline", .expansion = "Best regards, Kim"}};
    const cleanup::CleanupServices services{.store = &store};
    SpeakerSegments on{seg(1, "thanks sigline")};
    stop_recording_and_transcribe_segments(on, services, "general", kImportOptions, false);
    EXPECT_EQ(on, (SpeakerSegments{seg(1, "Thanks Best regards, Kim.")}));
    auto off_options = kImportOptions;
    off_options.snippet_expansion = false;
    SpeakerSegments off{seg(1, "thanks sigline")};
    stop_recording_and_transcribe_segments(off, services, "general", off_options, false);
    EXPECT_EQ(off, (SpeakerSegments{seg(1, "Thanks sigline.")}));
}

TEST(SpeakerSegmentCleanup, MergesSpeakersLeftApart) {
    const cleanup::CleanupServices services;
    SpeakerSegments segments{seg(1, "one"), seg(2, "  "), seg(1, "two")};
    stop_recording_and_transcribe_segments(segments, services, "general", kImportOptions, false);
    EXPECT_EQ(segments, (SpeakerSegments{seg(1, "One. Two.")}));
}

TEST(SpellingAcrossSegments, GivesTheLettersBackToTheSpeller) {
    SpeakerSegments segments{seg(1, "my name is spell S M "), seg(2, " I T H and then"), seg(1, "more")};
    repair_spelling_across_segments(segments);
    EXPECT_EQ(segments, (SpeakerSegments{seg(1, "my name is spell S M I T H"), seg(2, "and then"), seg(1, "more")}));

    SpeakerSegments emptied{seg(1, "spell S M"), seg(2, "I T H"), seg(3, "next words")};
    repair_spelling_across_segments(emptied);
    EXPECT_EQ(emptied, (SpeakerSegments{seg(1, "spell S M I T H"), seg(3, "next words")}));

    SpeakerSegments untouched{seg(1, "nothing to see"), seg(2, "S M I T H")};
    repair_spelling_across_segments(untouched);
    EXPECT_EQ(untouched, (SpeakerSegments{seg(1, "nothing to see"), seg(2, "S M I T H")}));
}

TEST(SpellingAcrossSegments, FinalPassHoldsTheRepairedWord) {
    const cleanup::CleanupServices services;
    SpeakerSegments segments{seg(1, "my name is spell S M"), seg(2, "I T H")};
    stop_recording_and_transcribe_segments(segments, services, "general", kImportOptions, true);
    // The held word ends the segment as its placeholder, which the segment end leaves alone.
    EXPECT_EQ(segments, (SpeakerSegments{seg(1, "My name is Smith")}));
}

TEST(SpeakerSegmentEnd, ClosesWordsAndClauses) {
    const std::pair<const char*, const char*> cases[] = {
        {"a word,", "a word."}, {"a list; ", "a list."}, {"see :", "see."}, {"why?", "why?"},
        {"number 5", "number 5."}, {"quoted\"", "quoted\""}, {"café", "café."}, {"  ", ""},
        {"(aside)", "(aside)"}, {"done.", "done."},
    };
    for (const auto& [text, ended] : cases) EXPECT_EQ(end_speaker_segment(text), ended) << text;
}

TEST(FormatSpeakerTranscript, RendersHeadedParagraphs) {
    EXPECT_EQ(format_speaker_transcript({seg(1, " Hello. "), seg(2, "Hi."), seg(3, "  "), seg(1, "Bye.")}),
              "Speaker 1:\nHello.\n\nSpeaker 2:\nHi.\n\nSpeaker 1:\nBye.");
    EXPECT_EQ(format_speaker_transcript({}), "");
}

}  // namespace
}  // namespace mt::services
