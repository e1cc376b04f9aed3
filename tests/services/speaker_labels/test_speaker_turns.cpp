#include "services/speaker_labels/speaker_turns.h"

#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <array>

namespace mt::services {
namespace {

constexpr std::uint64_t kSamplesPerMs = 16;

PyannoteTurn turn(std::uint32_t speaker, std::int64_t start_ms, std::int64_t end_ms) {
    return {.start_ms = start_ms, .end_ms = end_ms, .speaker = speaker};
}

// Turns of `ms` each laid end to end, one per speaker number given.
std::vector<PyannoteTurn> back_to_back(const std::vector<std::uint32_t>& speakers, std::int64_t ms) {
    std::vector<PyannoteTurn> turns;
    for (std::size_t i = 0; i < speakers.size(); ++i)
        turns.push_back(turn(speakers[i], std::int64_t(i) * ms, std::int64_t(i + 1) * ms));
    return turns;
}

TEST(SpeakerTurnStats, CountsTheMinoritySpeakerAndChanges) {
    const std::vector turns{turn(1, 0, 4000), turn(2, 4000, 5000), turn(1, 5000, 9000), turn(2, 9500, 9000),
                            turn(2, 10000, 11000)};
    const auto stats = speaker_turn_stats(16000 * 12, turns);
    EXPECT_EQ(stats, (SpeakerTurnStats{.duration_ms = 12000,
                                       .speaker_count = 2,
                                       .turn_count = 5,
                                       .change_count = 3,
                                       .minority_ms = 2000,  // the reversed turn counts 0
                                       .minority_turns = 3,
                                       .minority_share_pct = 20}));
    EXPECT_EQ(speaker_turn_stats(0, {}), SpeakerTurnStats{});
}

TEST(SpeakerTurnStats, MultipleSpeakersNeedTwoNumbers) {
    EXPECT_FALSE(has_multiple_speakers({}));
    EXPECT_FALSE(has_multiple_speakers(back_to_back({3, 3, 3}, 100)));
    EXPECT_TRUE(has_multiple_speakers(back_to_back({3, 3, 1}, 100)));
}

// Four pause-separated blocks, each led by a long turn of the speaker given for it with a short
// turn of the other speaker inside. `pause` is the gap between the blocks.
std::vector<PyannoteTurn> four_blocks(std::int64_t pause, std::array<std::uint32_t, 4> leads = {1, 2, 1, 2}) {
    std::vector<PyannoteTurn> turns;
    std::int64_t at = 0;
    for (const auto lead : leads) {
        turns.push_back(turn(lead, at, at + 5000));
        turns.push_back(turn(lead == 1 ? 2 : 1, at + 6000, at + 6500));
        at += 6500 + pause;
    }
    return turns;
}

TEST(SmoothSpeakerTurns, MergesBlocksBetweenClearPauses) {
    const testing::TemporaryFolder dir;
    const testing::LogCapture logs(dir.path() / "log.txt");
    const auto input = four_blocks(2500);
    const auto smoothed = smooth_speaker_turns(kLongRecordingSamples + 1, input);
    EXPECT_EQ(smoothed, (std::vector{turn(1, 0, 6500), turn(2, 9000, 15500), turn(1, 18000, 24500),
                                     turn(2, 27000, 33500)}));
    EXPECT_TRUE(logs.has_message("Smoothed diarization turns across 3 clear silence gaps: 8 -> 4 turns"));
}

TEST(SmoothSpeakerTurns, LeavesTheInputWhereTheRulesSaySo) {
    const testing::TemporaryFolder dir;
    const testing::LogCapture logs(dir.path() / "log.txt");
    const auto long_enough = kLongRecordingSamples + 1;
    // Not long: exactly 90 s is never smoothed.
    EXPECT_EQ(smooth_speaker_turns(kLongRecordingSamples, four_blocks(2500)), four_blocks(2500));
    // Gaps of 2,499 ms never split a block: one block fewer than three clear gaps.
    EXPECT_EQ(smooth_speaker_turns(long_enough, four_blocks(2499)), four_blocks(2499));
    // Overlapping turns count as a gap of 0.
    EXPECT_EQ(smooth_speaker_turns(long_enough, four_blocks(-100)), four_blocks(-100));
    // Four single-turn blocks are not shorter than the input: unchanged, nothing logged.
    const std::vector four{turn(1, 0, 1000), turn(2, 3500, 4500), turn(1, 7000, 8000), turn(2, 10500, 11000)};
    EXPECT_EQ(smooth_speaker_turns(long_enough, four), four);
    EXPECT_TRUE(logs.lines().empty());

    // Every block dominated by speaker 1.
    const auto all_first = four_blocks(2500, {1, 1, 1, 1});
    EXPECT_EQ(smooth_speaker_turns(long_enough, all_first), all_first);
    EXPECT_TRUE(logs.has_message(
        "Keeping unsmoothed diarization turns because smoothing removed speaker diversity: 8 -> 4 turns"));

    // Blocks led by 1, 2, 2, 2: one change left where the input had six.
    const auto weakened = four_blocks(2500, {1, 2, 2, 2});
    EXPECT_EQ(smooth_speaker_turns(long_enough, weakened), weakened);
    EXPECT_TRUE(logs.has_message("Keeping unsmoothed diarization turns because smoothing weakened speaker evidence: "
                                 "changes 6 -> 1, minority turns 4 -> 1"));
}

struct ConfidenceCase {
    const char* name;
    std::uint64_t duration_ms;
    std::vector<PyannoteTurn> turns;
    std::optional<std::string> refusal;
};

TEST(AssessSpeakerConfidence, FollowsTheLengthDependentRequirements) {
    const std::vector<std::uint32_t> eight_of_ten{1, 2, 1, 1, 1, 2, 1, 1, 1, 1};
    const std::vector<std::uint32_t> seven_of_nine{1, 2, 1, 1, 1, 2, 1, 1, 1};
    // Speaker 2's two turns of 4 s among 3 s turns of speaker 1.
    auto long_minority = back_to_back(eight_of_ten, 3000);
    for (auto& t : long_minority) t.end_ms = t.start_ms + (t.speaker == 2 ? 4000 : 3000);
    const ConfidenceCase cases[] = {
        {"one speaker", 60'000, back_to_back({1, 1, 1, 1}, 3000), "no speaker changes were detected in this recording."},
        {"short", 9'999, back_to_back({1, 2, 1, 2}, 2000),
         "speaker separation confidence too low for a short recording"},
        {"one change", 20'000, back_to_back({1, 1, 2, 2}, 3000),
         "speaker separation confidence too low: not enough confirmed speaker turns"},
        {"two changes under 45 s", 20'000, back_to_back({1, 2, 2, 1}, 3000),
         "speaker separation confidence too low: not enough confirmed speaker changes"},
        {"little minority speech", 50'000, back_to_back({1, 2, 1, 2, 1}, 2900),
         "speaker separation confidence too low: second speaker has only 5.8s of speech"},
        {"small minority share", 400'000,
         {turn(1, 0, 300'000), turn(2, 300'000, 304'000), turn(1, 304'000, 305'000), turn(2, 305'000, 309'000)},
         "speaker separation confidence too low: second speaker has only 2% of detected speech"},
        {"8 of 10 turns", 40'000, back_to_back(eight_of_ten, 3000),
         "speaker separation confidence too low: one speaker owns 8/10 speech turns"},
        {"7 of 9 turns", 40'000, back_to_back(seven_of_nine, 3000), std::nullopt},
        {"8 of 10 at 89,999 ms", 89'999, long_minority,
         "speaker separation confidence too low: one speaker owns 8/10 speech turns"},
        {"8 of 10 at 90,000 ms", 90'000, long_minority, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assess_speaker_confidence(c.duration_ms * kSamplesPerMs, c.turns), c.refusal);
    }
}

TEST(AssessSpeakerConfidence, LogsTheConfidenceLineBeforeAShortRefusal) {
    const testing::TemporaryFolder dir;
    const testing::LogCapture logs(dir.path() / "log.txt");
    assess_speaker_confidence(9'999 * kSamplesPerMs, back_to_back({1, 2, 1, 2}, 2000));
    EXPECT_TRUE(logs.has_message(
        "Speaker label confidence: audio=10.0s speakers=2 turns=4 changes=3 minority=4.0s/2 turns/50%"));
}

TEST(CheckSpeakerSeparation, JudgesTheShareOfTurns) {
    EXPECT_EQ(check_speaker_separation(back_to_back({1, 1, 1, 1, 1}, 10)), std::nullopt);
    EXPECT_EQ(check_speaker_separation(back_to_back({1, 1, 1, 1, 1, 1}, 10)),
              "speaker separation confidence too low: only one speaker label survived smoothing");
    EXPECT_EQ(check_speaker_separation(back_to_back({1, 1, 1, 1, 2, 1, 1, 1, 2, 1}, 10)),
              "speaker separation confidence too low: one speaker owns 8/10 speech turns");
    EXPECT_EQ(check_speaker_separation(back_to_back({1, 1, 1, 2, 1, 2, 1, 1, 2}, 10)), std::nullopt);
}

TEST(SpeakerTurnStats, LongRecordingsMayContinueOnWeakTurns) {
    SpeakerTurnStats stats{.duration_ms = 90'000, .speaker_count = 2, .turn_count = 2, .change_count = 1,
                           .minority_ms = 3'000};
    EXPECT_TRUE(long_recording_may_continue(stats));
    stats.minority_ms = 2'999;
    EXPECT_FALSE(long_recording_may_continue(stats));
    stats.minority_ms = 3'000;
    stats.duration_ms = 89'999;
    EXPECT_FALSE(long_recording_may_continue(stats));
}

}  // namespace
}  // namespace mt::services
