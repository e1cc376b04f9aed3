/*
 * Drives the speaker-label branch with two recording engines, one that answers with speaker turns
 * and one with timed text. The fixture puts both into their cells, and run() passes in the
 * samples, a speaker count and a callback that collects progress values. The tests cover three
 * ends: labelled segments, a warning with no labels, and turns kept for later when the main engine
 * gives no text.
 */
#include "services/file_import/import_speaker_labels.h"

#include "services/speaker_labels/recording_engine.h"

#include <gtest/gtest.h>

namespace mt::services::file_import {
namespace {

using testing::RecordingEngine;

// 20 s: two speakers take turns every 5 s.
const std::vector<float> kSamples = testing::indexed_samples(16000 * 20);
// Each timed segment scripted below lies inside one of these turns, such as 1000 to 3000 ms in the
// first, so four segments come out with speakers 1, 2, 1, 2.
const std::vector<SpeakerTurn> kTwoSpeakers = {{.start_ms = 0, .end_ms = 5'000, .speaker = 1},
                                               {.start_ms = 5'000, .end_ms = 10'000, .speaker = 2},
                                               {.start_ms = 10'000, .end_ms = 15'000, .speaker = 1},
                                               {.start_ms = 15'000, .end_ms = 20'000, .speaker = 2}};

class SpeakerLabelBranchTest : public ::testing::Test {
  protected:
    SpeakerLabelBranchTest() {
        *speaker_cell_.lock() = diarizer_;
        *main_cell_.lock() = main_;
        diarizer_->turns = kTwoSpeakers;
        main_->timed = std::vector<TimedSegment>{{.text = "hello there", .start_ms = 1000, .end_ms = 3000},
                                                 {.text = "good morning", .start_ms = 6000, .end_ms = 8000},
                                                 {.text = "how are you", .start_ms = 11'000, .end_ms = 13'000},
                                                 {.text = "very well", .start_ms = 16'000, .end_ms = 18'000}};
    }
    SpeakerLabelBranch run() {
        // The requested count of 3 differs from the two speakers in the turns, so the test can
        // tell that the request itself reaches the diarizer. Payloads without a progress value are
        // ignored.
        return run_speaker_label_branch(kSamples, 3, [this](std::string_view, const nlohmann::ordered_json& payload) {
            if (payload.contains("progress")) progress_.push_back(payload["progress"].get<float>());
        }, speaker_cell_, main_cell_);
    }

    std::shared_ptr<RecordingEngine> diarizer_ = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingEngine> main_ = std::make_shared<RecordingEngine>();
    EngineCell speaker_cell_;
    EngineCell main_cell_;
    std::vector<float> progress_;
};

TEST_F(SpeakerLabelBranchTest, TwoSpeakersGiveSegmentsFromTheTimedTranscript) {
    const SpeakerLabelBranch branch = run();
    ASSERT_EQ(branch.segments.size(), 4u);
    EXPECT_EQ(branch.segments[0].speaker, 1u);
    EXPECT_EQ(branch.segments[1].speaker, 2u);
    EXPECT_EQ(branch.segments[1].text, "good morning");
    EXPECT_FALSE(branch.text.empty());
    EXPECT_FALSE(branch.kept_turns);
    EXPECT_FALSE(branch.warning);
    EXPECT_EQ(diarizer_->speaker_count, 3u);
    EXPECT_EQ(progress_, (std::vector<float>{-1.0f, 0.78f}));
}

TEST_F(SpeakerLabelBranchTest, RefusedDiarizationsEndWithoutLabels) {
    const std::vector<std::function<void()>> setups = {
        [this] { diarizer_->turns = std::vector<SpeakerTurn>{kTwoSpeakers[0]}; },     // one speaker
        [this] { diarizer_->turns = std::unexpected(std::string("worker exited")); },  // engine error
        [this] { speaker_cell_.lock()->reset(); },                                     // no engine
        [this] { main_cell_.lock()->reset(); },                                        // no main engine
    };
    // Everything a setup may break is put back first, so each round fails for its own reason
    // alone. The round's number is printed on failure.
    for (std::size_t i = 0; i < setups.size(); ++i) {
        *speaker_cell_.lock() = diarizer_;
        *main_cell_.lock() = main_;
        diarizer_->turns = kTwoSpeakers;
        setups[i]();
        const SpeakerLabelBranch branch = run();
        EXPECT_TRUE(branch.segments.empty()) << i;
        EXPECT_FALSE(branch.kept_turns) << i;
        // The same general warning covers all four causes; the engine's "worker exited" is not
        // shown.
        EXPECT_EQ(branch.warning, std::string(kSpeakerLabelsNotAdded)) << i;
    }
}

TEST_F(SpeakerLabelBranchTest, TurnsAreKeptWhenTheMainEngineCannotTranscribeThem) {
    // Both the timed transcript and the plain text fail here. The diarization itself worked, so
    // its turns are handed back without a warning and the caller can still map a transcript to
    // them.
    main_->timed = std::unexpected(std::string("no timestamps"));
    main_->texts = {std::unexpected(std::string("decoder failed"))};
    const SpeakerLabelBranch branch = run();
    EXPECT_TRUE(branch.segments.empty());
    ASSERT_TRUE(branch.kept_turns);
    EXPECT_EQ(branch.kept_turns->size(), 4u);
    EXPECT_FALSE(branch.warning);
    EXPECT_EQ(progress_.back(), 0.72f);
}

}  // namespace
}  // namespace mt::services::file_import
