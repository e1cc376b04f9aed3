#include "services/speaker_labels/speaker_segment_transcription.h"

#include "recording_engine.h"

#include "speaker_segment_printing.h"

#include <gtest/gtest.h>

namespace mt::services {

namespace {

using testing::EngineCall;
using testing::RecordingEngine;

PyannoteTurn turn(std::uint32_t speaker, std::int64_t start_ms, std::int64_t end_ms) {
    return {.start_ms = start_ms, .end_ms = end_ms, .speaker = speaker};
}

SpeakerSegment seg(std::uint32_t speaker, std::string text) { return {.text = std::move(text), .speaker = speaker}; }

EngineCall call(std::string operation, std::size_t first, std::size_t count,
                std::optional<std::string> context = std::nullopt) {
    return {.operation = std::move(operation), .first_sample = first, .sample_count = count, .context = context};
}

const std::vector<float> kSamples = testing::indexed_samples(16000 * 10);  // 10 s

TEST(SpeakerSegmentsFallback, UsesTimedSegmentsOrTheWholeTranscript) {
    RecordingEngine engine;
    engine.timed = std::vector<TimedSegment>{{.text = "a", .start_ms = 0, .end_ms = 10}};
    EXPECT_EQ(transcribe_speaker_segments_fallback(engine, kSamples), engine.timed);

    // Not supported: the whole transcript over the recording.
    engine.timed = std::unexpected(std::string(kTimestampsNotSupported));
    engine.texts = {std::string("  all of it \n")};
    EXPECT_EQ(transcribe_speaker_segments_fallback(engine, kSamples),
              (std::vector<TimedSegment>{{.text = "all of it", .start_ms = 0, .end_ms = 10000}}));

    engine.timed = std::vector<TimedSegment>{};
    engine.texts = {std::string(" ")};
    EXPECT_EQ(transcribe_speaker_segments_fallback(engine, kSamples).error(), "Full transcript fallback returned no text");
    engine.texts = {std::unexpected(std::string("engine broke"))};
    EXPECT_EQ(transcribe_speaker_segments_fallback(engine, kSamples).error(), "engine broke");
}

TEST(TurnByTurn, TranscribesEachTurnsStretchWithContext) {
    RecordingEngine engine;
    engine.texts = {std::string("one"), std::string(" two "), std::string("three"), std::string("four")};
    const std::vector turns{turn(1, 0, 1000), turn(1, 1000, 2000), turn(2, 2000, 3000), turn(1, 9500, 12000),
                            turn(2, 11000, 13000), turn(1, 3000, 3000)};
    const auto segments = transcribe_turn_by_turn(engine, kSamples, turns, false);
    ASSERT_TRUE(segments) << segments.error();
    EXPECT_EQ(*segments, (std::vector{seg(1, "one two"), seg(2, "three"), seg(1, "four")}));
    // The turn past the end is cut at the last sample; the one beyond it and the empty one skipped.
    EXPECT_EQ(engine.calls, (std::vector{call("transcribe", 0, 16000),
                                         call("transcribe_with_context", 16000, 16000, "one"),
                                         call("transcribe_with_context", 32000, 16000, "one two"),
                                         call("transcribe_with_context", 152000, 8000, "one two three")}));
}

TEST(TurnByTurn, LongRecordingsUsePlainDecodes) {
    RecordingEngine engine;
    engine.texts = {std::string("one"), std::string("two"), std::string("three")};
    const std::vector turns{turn(1, 0, 1000), turn(2, 1000, 2000), turn(1, 2000, 3000)};
    ASSERT_TRUE(transcribe_turn_by_turn(engine, kSamples, turns, true));
    for (const auto& c : engine.calls) EXPECT_EQ(c.operation, "transcribe");
}

TEST(TurnByTurn, FailsOnBlankTextsAndEngineErrors) {
    RecordingEngine engine;
    const std::vector turns{turn(1, 0, 1000), turn(2, 1000, 2000)};
    engine.texts = {std::string(" "), std::string("")};
    EXPECT_EQ(transcribe_turn_by_turn(engine, kSamples, turns, false).error(), "No speaker segments could be transcribed");
    engine.texts = {std::string("kept"), std::unexpected(std::string("decoder failed"))};
    EXPECT_EQ(transcribe_turn_by_turn(engine, kSamples, turns, false).error(), "decoder failed");
}

TEST(TurnByTurn, ContextKeepsTheLastSixHundredCharacters) {
    std::string context(590, 'a');
    extend_turn_context(context, std::string(30, 'b'));
    EXPECT_EQ(context, std::string(569, 'a') + " " + std::string(30, 'b'));
    // Characters, not bytes: each "é" is two bytes.
    std::string accented;
    for (int i = 0; i < 600; ++i) accented += "é";
    extend_turn_context(accented, "z");
    EXPECT_EQ(accented.size(), 598u * 2 + 2);
    EXPECT_TRUE(accented.ends_with("é z"));
}

TEST(TranscribeSpeakerTurns, MapsTimedTextElseGoesTurnByTurn) {
    const std::vector turns{turn(1, 0, 5000), turn(2, 5000, 10000)};
    RecordingEngine engine;
    const TimedTranscript timed = std::vector<TimedSegment>{{.text = "Hi.", .start_ms = 0, .end_ms = 4000},
                                                            {.text = "Yes.", .start_ms = 6000, .end_ms = 9000}};
    EXPECT_EQ(transcribe_speaker_turns(engine, kSamples, turns, false, timed),
              (std::vector{seg(1, "Hi."), seg(2, "Yes.")}));
    EXPECT_TRUE(engine.calls.empty());

    const TimedTranscript failures[] = {std::unexpected(std::string("no times")), std::vector<TimedSegment>{},
                                        std::vector<TimedSegment>{{.text = "Hi.", .start_ms = 0, .end_ms = 4000}}};
    for (const auto& failure : failures) {
        RecordingEngine per_turn;
        per_turn.texts = {std::string("first"), std::string("second")};
        EXPECT_EQ(transcribe_speaker_turns(per_turn, kSamples, turns, false, failure),
                  (std::vector{seg(1, "first"), seg(2, "second")}));
        EXPECT_EQ(per_turn.calls.size(), 2u);
    }
}

TEST(SpeakerLabelWorkers, LockTheirEnginesAndReportMissingOnes) {
    EngineHandle empty;
    EXPECT_TRUE(std::holds_alternative<NoSpeakerLabelEngine>(diarize_on_worker(empty, 2, kSamples)));
    EXPECT_EQ(timed_transcript_on_worker(empty, kSamples, false).error(), "Engine not initialized for speaker segments");

    auto engine = std::make_shared<RecordingEngine>();
    engine->turns = std::vector{turn(1, 0, 10)};
    EngineHandle handle(engine);
    const auto outcome = diarize_on_worker(handle, 3, kSamples);
    ASSERT_TRUE(std::holds_alternative<std::vector<PyannoteTurn>>(outcome));
    EXPECT_EQ(std::get<std::vector<PyannoteTurn>>(outcome), *engine->turns);
    EXPECT_EQ(engine->speaker_count, 3u);
    engine->turns = std::unexpected(std::string("worker died"));
    EXPECT_EQ(std::get<std::string>(diarize_on_worker(handle, std::nullopt, kSamples)), "worker died");
    EXPECT_EQ(engine->speaker_count, std::nullopt);
}

thread_local std::vector<bool> marks_seen;
thread_local bool marked = false;

TEST(SpeakerLabelWorkers, TimedTranscriptMarksTheImportWorker) {
    auto engine = std::make_shared<RecordingEngine>();
    engine->texts = {std::string("text")};
    EngineHandle handle(engine);
    marks_seen.clear();
    const auto mark = [](bool on) {
        marks_seen.push_back(on);
        marked = on;
    };
    engine->timed = std::unexpected(std::string("checked"));
    ASSERT_TRUE(timed_transcript_on_worker(handle, kSamples, true, mark));
    EXPECT_EQ(marks_seen, (std::vector{true, false}));
    EXPECT_FALSE(marked);
    marks_seen.clear();
    engine->texts = {std::string("text")};
    ASSERT_TRUE(timed_transcript_on_worker(handle, kSamples, false, mark));
    EXPECT_TRUE(marks_seen.empty());
}

}  // namespace
}  // namespace mt::services
