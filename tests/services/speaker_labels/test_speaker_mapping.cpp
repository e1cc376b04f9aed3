#include "services/speaker_labels/speaker_mapping.h"

#include "speaker_segment_printing.h"

#include <gtest/gtest.h>

namespace mt::services {

namespace {

using Units = std::vector<std::string>;

PyannoteTurn turn(std::uint32_t speaker, std::int64_t start_ms, std::int64_t end_ms) {
    return {.start_ms = start_ms, .end_ms = end_ms, .speaker = speaker};
}

SpeakerSegment seg(std::uint32_t speaker, std::string text) { return {.text = std::move(text), .speaker = speaker}; }

std::string words(int count, const char* word = "w") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += word;
    }
    return text;
}

TEST(SplitTranscriptUnits, EndsUnitsAtMarksAndLongClauses) {
    EXPECT_EQ(split_transcript_units("One. Two! Three? Four: Five; Six"),
              (Units{"One.", "Two!", "Three?", "Four:", "Five;", "Six"}));
    // The comma closes a clause of 16 words or more, and stays on it.
    EXPECT_EQ(split_transcript_units(words(15) + ", tail"), Units{words(15) + ", tail"});
    EXPECT_EQ(split_transcript_units(words(16) + ", tail"), (Units{words(16) + ",", "tail"}));
    EXPECT_EQ(split_transcript_units("  \n "), Units{""});
}

TEST(SplitTranscriptUnits, CutsLongUnitsIntoSixteenWords) {
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += i % 5 == 4 ? "w\n" : "w ";
    EXPECT_EQ(split_transcript_units(forty), (Units{words(16), words(16), words(8)}));
    EXPECT_EQ(split_long_unit("a\tb  c"), Units{"a\tb  c"});
}

TEST(SpeakerSegmentList, AppendsAndMergesBySpeaker) {
    std::vector<SpeakerSegment> segments;
    append_speaker_text(segments, 1, "  hello ");
    append_speaker_text(segments, 1, "there");
    append_speaker_text(segments, 2, " \t ");
    append_speaker_text(segments, 2, "yes");
    EXPECT_EQ(segments, (std::vector{seg(1, "hello there"), seg(2, "yes")}));

    std::vector<SpeakerSegment> loose{seg(1, " a "), seg(2, "  "), seg(1, "b\n"), seg(1, "c"), seg(3, "d")};
    merge_adjacent_speaker_segments(loose);
    EXPECT_EQ(loose, (std::vector{seg(1, "a b c"), seg(3, "d")}));
    EXPECT_TRUE(segments_have_multiple_speakers(loose));
    EXPECT_FALSE(segments_have_multiple_speakers({seg(4, "x"), seg(4, "y")}));
}

TEST(SpeakerForSpan, PrefersOverlapThenMidpointThenNearest) {
    const std::vector turns{turn(1, 0, 1000), turn(2, 1000, 2000), turn(3, 5000, 6000)};
    struct Case {
        std::int64_t start, end;
        std::optional<std::uint32_t> speaker;
    };
    const Case cases[] = {
        {200, 1300, 1},    // greatest overlap
        {500, 1500, 2},    // equal overlaps: the later turn
        {3000, 3200, 2},   // in a gap, nearer the earlier turn's end
        {3400, 3600, 2},   // equal distances: the earlier turn
        {3600, 3800, 3},   // nearer the later turn's start
        {7000, 6000, 3},   // reversed span: its start
        {1000, 1000, 1},   // empty span at a shared edge: the first turn holding it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(speaker_for_span(turns, c.start, c.end), c.speaker);
    }
    EXPECT_EQ(speaker_for_span({}, 0, 10), std::nullopt);
}

TEST(MapTimedSegments, PlacesSegmentsAndUnitsByTime) {
    const std::vector turns{turn(1, 0, 4000), turn(2, 4000, 8000), turn(1, 20000, 30000)};
    const std::vector<TimedSegment> timed{
        {.text = " Hello there. ", .start_ms = 0, .end_ms = 3000},       // one speaker overlaps
        {.text = "Second one.", .start_ms = 9000, .end_ms = 10000},      // in a gap: nearest turn 2
        {.text = "", .start_ms = 100, .end_ms = 200},                     // blank: skipped
        {.text = "Backwards.", .start_ms = 500, .end_ms = 500},           // not a span: skipped
        {.text = "A b c. D e f.", .start_ms = 6000, .end_ms = 22000},      // two speakers: by unit
    };
    const auto mapped = map_timed_segments_to_turns(timed, turns);
    ASSERT_TRUE(mapped) << mapped.error();
    // The unit midpoints sit at 10,000 (nearest turn 2) and 18,000 (nearest turn 1).
    EXPECT_EQ(*mapped, (std::vector{seg(1, "Hello there."), seg(2, "Second one. A b c."), seg(1, "D e f.")}));
}

TEST(MapTimedSegments, FailsWithoutTurnsOrSecondSpeaker) {
    const std::vector<TimedSegment> timed{{.text = "Only this.", .start_ms = 0, .end_ms = 1000}};
    EXPECT_EQ(map_timed_segments_to_turns(timed, {}).error(),
              "Timestamped transcript returned 1 segments, but none could be mapped to speakers");
    EXPECT_EQ(map_timed_segments_to_turns(timed, std::vector{turn(1, 0, 900), turn(2, 5000, 6000)}).error(),
              "Timestamped transcript mapped to only one speaker despite 2 detected speaker turns");
    const std::vector<TimedSegment> blank{{.text = "  ", .start_ms = 0, .end_ms = 1000}};
    EXPECT_EQ(map_timed_segments_to_turns(blank, std::vector{turn(1, 0, 900)}).error(),
              "Timestamped transcript returned 1 segments, but none could be mapped to speakers");
}

TEST(MapTranscriptToSpeakerTurns, UsesWholeRecordingTimingFirst) {
    // One speaker: whole-recording timing succeeds with one segment.
    const auto single = map_transcript_to_speaker_turns(" One. Two. ", 16000 * 10, std::vector{turn(5, 0, 9000)});
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, (std::vector{seg(5, "One. Two.")}));
    // Units spread over 100 s land by time on speakers 1 and 2.
    const auto timed = map_transcript_to_speaker_turns("One. Two.", 16000 * 100,
                                                       std::vector{turn(1, 0, 50000), turn(2, 50000, 100000)});
    ASSERT_TRUE(timed);
    EXPECT_EQ(*timed, (std::vector{seg(1, "One."), seg(2, "Two.")}));
}

TEST(MapTranscriptToSpeakerTurns, FallsBackToSpeechTime) {
    // Both units fall after the turns in recording time (nearest: speaker 2), but on the speech
    // time axis of 2,000 ms they sit at 500 and 1,500.
    const std::vector turns{turn(1, 0, 1000), turn(2, 1000, 2000)};
    const auto mapped = map_transcript_to_speaker_turns("One. Two.", 16000 * 100, turns);
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(*mapped, (std::vector{seg(1, "One."), seg(2, "Two.")}));
}

TEST(MapTranscriptToSpeakerTurns, ReportsTheSpeechTimeFailure) {
    const auto samples = 16000 * 10;
    EXPECT_EQ(map_transcript_to_speaker_turns("  ", samples, std::vector{turn(1, 0, 10)}).error(),
              "Full transcript mapping received no text");
    EXPECT_EQ(map_transcript_to_speaker_turns("One. Two.", samples, {}).error(),
              "Speaker turn text mapping received fewer than two speakers");
    EXPECT_EQ(map_transcript_to_speaker_turns("One. Two.", samples, std::vector{turn(1, 5, 5), turn(2, 7, 7)}).error(),
              "Speaker turn text mapping received no usable turns");
    EXPECT_EQ(map_transcript_to_speaker_turns("Just one unit", samples, std::vector{turn(1, 0, 5000), turn(2, 5000, 10000)})
                  .error(),
              "Speaker turn text mapping produced only one speaker");
}

}  // namespace
}  // namespace mt::services
