/*
 * Checks when label_take_speakers attaches speaker segments to a take, when it leaves the plain
 * text with a warning, and when it returns an error. A scripted helper object supplies the
 * diarized turns and refusals, while the fixture supplies silent audio, two filled engine slots
 * and a take holding "plain text". The step changes the take in place, so tests run it and then
 * read the take. Take and helpers keep their state between runs within one test.
 */
#include "services/takes/take_speaker_labels.h"

#include "scripted_take_engine.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::takes {
namespace {

// Helpers that answer as the real ones do for the turns given, with the judgements scripted.
class FakeHelpers final : public SpeakerLabelHelpers {
  public:
    EngineResult<SpeakerTurnList> turns;
    Refusal confidence;                  // the confidence check's answer
    std::optional<std::string> primary_error;  // the per-turn transcription fails with this
    int separation_checks = 0;
    // Both segments end in the sleep phrase, so a test can tell stripping the last one from
    // stripping them all.
    SpeakerSegments primary = {{"hello there go to sleep", 1}, {"hi go to sleep", 2}};

    EngineResult<SpeakerTurnList> diarize(SpeechEngine&, std::optional<std::uint32_t>, Samples) override {
        return turns;
    }
    bool has_multiple_speakers(const SpeakerTurnList& t) override {
        for (const auto& turn : t) {
            if (turn.speaker != t.front().speaker) return true;
        }
        return false;
    }
    SpeakerTurnList smooth_speaker_turns(std::uint64_t, const SpeakerTurnList& t) override { return t; }
    Refusal assess_speaker_confidence(std::uint64_t, const SpeakerTurnList&) override { return confidence; }
    // The minority is the speaker with the least time, not the fewest turns. For
    // minority_of(3'500) on 1,600,000 samples this gives 100,000 ms, two turns, two speakers, one
    // change, and a minority of 3,500 ms in one turn.
    SpeakerTurnStats speaker_turn_stats(std::uint64_t sample_count, const SpeakerTurnList& t) override {
        SpeakerTurnStats stats{.duration_ms = sample_count * 1000 / 16000, .turn_count = t.size()};
        std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> by_speaker;
        for (std::size_t i = 0; i < t.size(); ++i) {
            auto& [ms, count] = by_speaker[t[i].speaker];
            // A turn that ends before it starts adds nothing; the unsigned subtraction would
            // otherwise wrap to a huge time.
            ms += t[i].end_ms > t[i].start_ms ? t[i].end_ms - t[i].start_ms : 0;
            ++count;
            if (i > 0 && t[i].speaker != t[i - 1].speaker) ++stats.change_count;
        }
        stats.speaker_count = by_speaker.size();
        auto minority = std::min_element(by_speaker.begin(), by_speaker.end(),
                                         [](auto& a, auto& b) { return a.second.first < b.second.first; });
        // With no turns min_element returns end(), which must not be dereferenced, so the minority
        // fields keep their defaults. The pair holds time first, then turn count, matching the
        // std::tie order.
        if (minority != by_speaker.end()) std::tie(stats.minority_ms, stats.minority_turns) = minority->second;
        return stats;
    }
    Refusal check_speaker_separation(const SpeakerTurnList&) override {
        ++separation_checks;
        return "one speaker dominates";
    }
    EngineResult<std::vector<TimedSegment>> transcribe_speaker_segments_fallback(SpeechEngine&, Samples) override {
        return std::vector<TimedSegment>{{"hello there", 0, 1000}};
    }
    std::expected<SpeakerSegments, std::string> transcribe_speaker_turns(
        SpeechEngine&, Samples, const SpeakerTurnList&, bool, const EngineResult<std::vector<TimedSegment>>&) override {
        if (primary_error) return std::unexpected(*primary_error);
        return primary;
    }
    // Puts the whole text on speaker 1, so one segment instead of the two in primary shows that
    // the mapping was used.
    std::expected<SpeakerSegments, std::string> map_transcript_to_speaker_turns(std::string_view text, std::uint64_t,
                                                                                const SpeakerTurnList&) override {
        return SpeakerSegments{{std::string(text), 1}};
    }
    std::string join_segment_texts(const SpeakerSegments& segments) override {
        std::string out;
        for (const auto& s : segments) out += (out.empty() ? "" : " ") + s.text;
        return out;
    }
    std::string speaker_label_warning_text() override {
        return "Speaker labels could not be added for this recording. Your transcript is still available.";
    }
};

constexpr std::string_view kWarning =
    "Speaker labels could not be added for this recording. Your transcript is still available.";

class TakeSpeakerLabelsTest : public ::testing::Test {
  protected:
    TakeSpeakerLabelsTest() {
        // The step only hands the engine to the helpers; the fakes never use it.
        *input.speaker_label_engine->lock() = std::make_shared<testing::ScriptedTakeEngine>();
        *input.main_engine->lock() = std::make_shared<testing::ScriptedTakeEngine>();
        input.emit = [](std::string_view, const nlohmann::ordered_json&) {};
        samples(100 * 16000);
    }
    void samples(std::size_t count) {
        input.samples = std::make_shared<const std::vector<float>>(count, 0.0f);
        input.sample_rate = 16000;
    }
    // A 100 s take: speaker 1 throughout but for one stretch of speaker 2.
    void minority_of(std::uint64_t ms) {
        // With ms = 3'500 speaker 2 holds 50,000 to 53,500 ms and the rest of the take has no
        // turn. Keep ms below 50,000, or speaker 2 is no longer the minority.
        helpers.turns = SpeakerTurnList{{0, 50'000, 1}, {50'000, 50'000 + ms, 2}};
    }

    FinishingInput input{
        .main_engine = std::make_shared<base::Guarded<std::shared_ptr<SpeechEngine>>>(),
        .speaker_label_engine = std::make_shared<base::Guarded<std::shared_ptr<SpeechEngine>>>(),
        .database = std::make_shared<base::Guarded<std::shared_ptr<Database>>>()};
    FakeHelpers helpers;
    TakeText take{.text = "plain text"};
};

TEST_F(TakeSpeakerLabelsTest, SingleSpeakerKeepsThePlainTextWithTheWarning) {
    helpers.turns = SpeakerTurnList{{0, 40'000, 1}, {40'000, 90'000, 1}};
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(take.text, "plain text");
    EXPECT_FALSE(take.speaker_segments);
    EXPECT_EQ(take.speaker_label_warning, kWarning);
}

TEST_F(TakeSpeakerLabelsTest, LongTakeWithARealMinorityIsLabelledDespiteLowConfidence) {
    helpers.confidence = "turns too short";
    // With the same low-confidence answer, 3.5 s of speaker 2 in 100 s is enough for labels and
    // the 2.9 s below is not, so the limit lies between them.
    minority_of(3'500);
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    ASSERT_TRUE(take.speaker_segments);
    EXPECT_EQ(take.speaker_segments->size(), 2u);
    EXPECT_FALSE(take.speaker_label_warning);

    // The first run attached segments, which would otherwise still be there when the second run is
    // expected to leave none.
    take = {.text = "plain text"};
    minority_of(2'900);
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(take.text, "plain text");
    EXPECT_FALSE(take.speaker_segments);
    EXPECT_EQ(take.speaker_label_warning, kWarning);
}

TEST_F(TakeSpeakerLabelsTest, SeparationIsCheckedOnlyPastNinetySeconds) {
    minority_of(20'000);
    // 1,440,000 / 16,000 is exactly 90 s, which is not yet past the limit. The single extra sample
    // below must count, though a length in whole milliseconds would still round down to 90,000.
    samples(1'440'000);
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(helpers.separation_checks, 0);
    samples(1'440'001);
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(helpers.separation_checks, 1);
}

TEST_F(TakeSpeakerLabelsTest, SleepPhraseLeavesTheLastSegmentOfAFreshTranscription) {
    minority_of(20'000);
    input.switches.sleep_phrase_stop = true;
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    // Only the last segment loses the phrase. The take's text is joined again from the segments,
    // so speaker 1's "go to sleep" stays in it.
    EXPECT_EQ(take.speaker_segments->back().text, "hi");
    EXPECT_EQ(take.text, "hello there go to sleep hi");
}

TEST_F(TakeSpeakerLabelsTest, FailedPrimaryFallsBackToMappingTheDecodedText) {
    testing::TemporaryFolder folder;
    testing::LogCapture log(folder.path() / "labels.log");
    minority_of(20'000);
    helpers.primary_error = "no timestamps";
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(take.speaker_segments->size(), 1u);
    EXPECT_EQ(take.text, "plain text");
    EXPECT_TRUE(log.has_message(
        "Primary transcription of speaker turns failed, trying full transcript speaker mapping: no timestamps"));
}

TEST_F(TakeSpeakerLabelsTest, OnlyAMissingMainEngineOrAFailedConversionEndsTheTake) {
    minority_of(20'000);
    // A failed diarization costs only the labels: the step still succeeds and sets the warning.
    helpers.turns = std::unexpected(std::string("worker crashed"));
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(take.speaker_label_warning, kWarning);

    minority_of(20'000);
    // The turns are good again, so the step gets as far as needing the main engine, and its
    // absence is an error rather than a warning.
    input.main_engine->lock()->reset();
    EXPECT_EQ(label_take_speakers(input, take, helpers).error(), "Engine not initialized for speaker segments");

    // The main engine is still missing here, so success shows that a missing speaker-label engine
    // settles the outcome before the main one is needed.
    input.speaker_label_engine->lock()->reset();
    take = {.text = "plain text"};
    ASSERT_TRUE(label_take_speakers(input, take, helpers));
    EXPECT_EQ(take.speaker_label_warning, kWarning);

    // A take at a rate no converter takes cannot be heard by the speaker-label engine.
    *input.speaker_label_engine->lock() = std::make_shared<testing::ScriptedTakeEngine>();
    *input.main_engine->lock() = std::make_shared<testing::ScriptedTakeEngine>();
    // Both engines are back, so the failure comes from the sample rate, and the take has to come
    // through it unchanged.
    input.sample_rate = 1'000'000;
    take = {.text = "plain text"};
    const auto failed = label_take_speakers(input, take, helpers);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Diarization resampling failed: Resampling error: unsupported sample rate of 1000000 Hz");
    EXPECT_EQ(take.text, "plain text");
    EXPECT_FALSE(take.speaker_segments);
}

}  // namespace
}  // namespace mt::services::takes
