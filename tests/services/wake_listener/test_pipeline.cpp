#include "services/wake_listener/wake_listener.h"
#include "services/wake_listener/wake_pipeline.h"

#include "services/audio/scripted_seams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mt::services::wake_listener {
namespace {

using audio::testing::PassThroughDenoiser;
using audio::testing::ScriptedVad;
using audio::testing::VadScript;

// A detector that keeps every frame it is given and calls none of them speech.
class RecordingVad final : public platform::Vad {
  public:
    explicit RecordingVad(std::shared_ptr<std::vector<std::vector<std::int16_t>>> frames)
        : frames_(std::move(frames)) {}
    int classify(std::span<const std::int16_t> frame) override {
        frames_->emplace_back(frame.begin(), frame.end());
        return 0;
    }

  private:
    std::shared_ptr<std::vector<std::vector<std::int16_t>>> frames_;
};

WakeAudioSeams scripted(VadScript script) {
    return {[] { return std::make_unique<PassThroughDenoiser>(); },
            [script] { return std::make_unique<ScriptedVad>(script); }};
}

struct Recorded {
    std::shared_ptr<std::vector<std::vector<std::int16_t>>> frames =
        std::make_shared<std::vector<std::vector<std::int16_t>>>();
    WakeAudioSeams seams() const {
        return {[] { return std::make_unique<PassThroughDenoiser>(); },
                [frames = frames] { return std::make_unique<RecordingVad>(frames); }};
    }
};

// 16 kHz frames whose samples tell their frame: frame f holds (f + 1) / 1000.
std::vector<float> marked_frames(std::size_t count) {
    std::vector<float> samples(count * kWakeFrame);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i / kWakeFrame + 1) / 1000.0f;
    return samples;
}

struct Heard {
    std::size_t size;
    float first;
    std::size_t to_batch_end;
};

// Feeds `frames` marked frames at 16 kHz, one poll's worth (one frame) per batch.
std::vector<Heard> segments_of(const VadScript& script, std::size_t frames, bool act = false) {
    WakePipeline pipeline(16000, scripted(script));
    std::vector<Heard> heard;
    const auto audio = marked_frames(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        pipeline.process(std::span(audio).subspan(f * kWakeFrame, kWakeFrame), [&](const HeardSegment& s) {
            heard.push_back({s.samples.size(), s.samples.front(), s.samples_to_batch_end});
            return act;
        });
    }
    return heard;
}

TEST(WakePipeline, OnlySegmentsInTheDecodeWindowAreHeard) {
    struct Case {
        std::size_t speech_from, speech_frames;
        std::optional<std::size_t> heard;
    };
    const Case cases[] = {
        {0, 6, std::nullopt},  // 6 × 480 + 1440 = 4,320
        {0, 7, 4800},          // speech from the first frame: no pre-roll before it
        {3, 4, 4800},          // three frames of pre-roll
        {5, 1, std::nullopt},  // five frames of pre-roll and one of speech
        {6, 1, 4800},          // six frames of pre-roll and the speech frame: the most kept
        {30, 1, 4800},
        {0, 97, 48000},
        {0, 98, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto heard =
            segments_of(VadScript::ranges({{c.speech_from, c.speech_from + c.speech_frames}}),
                        c.speech_from + c.speech_frames + kEndFrames);
        if (!c.heard) {
            EXPECT_TRUE(heard.empty()) << c.speech_frames;
            continue;
        }
        ASSERT_EQ(heard.size(), 1u) << c.speech_frames;
        EXPECT_EQ(heard[0].size, *c.heard);
    }
    EXPECT_FALSE(segment_is_decodable(4799));
    EXPECT_TRUE(segment_is_decodable(4800));
    EXPECT_TRUE(segment_is_decodable(48000));
    EXPECT_FALSE(segment_is_decodable(48001));
}

TEST(WakePipeline, ShortSegmentsArePaddedToOnePointOneSeconds) {
    std::vector<float> audio;
    fill_decode_audio(std::vector<float>(8000, 0.5f), audio);
    ASSERT_EQ(audio.size(), kPaddedSamples);
    EXPECT_EQ(audio[7999], 0.5f);
    EXPECT_EQ(audio[8000], 0.0f);
    fill_decode_audio(std::vector<float>(16000, 0.5f), audio);
    EXPECT_EQ(audio.size(), 16000u);
    fill_decode_audio(std::vector<float>(15999, 0.5f), audio);
    EXPECT_EQ(audio.size(), kPaddedSamples);
}

TEST(WakePipeline, SpeechAfterAPauseIsDecodedFromNinetyMillisecondsBeforeIt) {
    // Speech, 150 ms of pause, the command, then the end.
    const auto heard = segments_of(VadScript::ranges({{0, 10}, {15, 25}}), 25 + kEndFrames);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].size, (25 + kEndFrames - 12) * kWakeFrame - kEndFrames * kWakeFrame + kMarginSamples);
    EXPECT_FLOAT_EQ(heard[0].first, 13 / 1000.0f);  // frame 12, 1,440 samples before frame 15
}

TEST(WakePipeline, TheTenthSilentFrameEndsTheUtterance) {
    // Nine silent frames do not end it.
    EXPECT_TRUE(segments_of(VadScript::ranges({{0, 10}, {19, 29}}), 28).empty());
    const auto kept = segments_of(VadScript::ranges({{0, 10}, {19, 29}}), 29 + kEndFrames);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(segments_of(VadScript::ranges({{0, 10}}), 19).empty());
    EXPECT_EQ(segments_of(VadScript::ranges({{0, 10}}), 20).size(), 1u);
}

TEST(WakePipeline, ACommandDropsTheRestOfTheBatch) {
    WakePipeline pipeline(16000, scripted(VadScript::ranges({{0, 10}, {20, 30}})));
    const auto audio = marked_frames(60);
    int heard = 0;
    std::size_t to_end = 0;
    pipeline.process(audio, [&](const HeardSegment& s) {
        ++heard;
        to_end = s.samples_to_batch_end;
        return true;
    });
    EXPECT_EQ(heard, 1);  // the second utterance went with the rest of the batch
    // The segment ended at frame 19 of the 60 framed: its length plus the 41 frames from there.
    EXPECT_EQ(to_end, 6240 + 60 * kWakeFrame - 19 * kWakeFrame + kMarginSamples);
}

TEST(WakePipeline, MultiplesOfSixteenKilohertzAverageTheirGroups) {
    Recorded recorded;
    WakePipeline pipeline(32000, recorded.seams());
    std::vector<float> input(960);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = i % 2 == 0 ? 0.25f : 0.75f;
    input[0] = 0.0f;
    input[1] = 1.0f;
    // An odd batch leaves half a pair for the next one.
    pipeline.process(std::span(input).first(501), [](const HeardSegment&) { return false; });
    EXPECT_TRUE(recorded.frames->empty());
    pipeline.process(std::span(input).subspan(501), [](const HeardSegment&) { return false; });
    ASSERT_EQ(recorded.frames->size(), 1u);
    const auto& frame = recorded.frames->front();
    EXPECT_EQ(frame[0], static_cast<std::int16_t>(0.5f * 32767.0f));
    for (std::size_t i = 1; i < kWakeFrame; ++i) ASSERT_EQ(frame[i], frame[0]) << i;
}

TEST(WakePipeline, OtherRatesInterpolateWithTheirPositionCarriedOver) {
    std::vector<float> ramp(1400);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 4000.0f;
    Recorded whole, split;
    WakePipeline one(44100, whole.seams());
    one.process(ramp, [](const HeardSegment&) { return false; });
    WakePipeline two(44100, split.seams());
    for (std::size_t at = 0; at < ramp.size(); at += 677) {
        two.process(std::span(ramp).subspan(at, std::min<std::size_t>(677, ramp.size() - at)),
                    [](const HeardSegment&) { return false; });
    }
    ASSERT_EQ(whole.frames->size(), 1u);
    ASSERT_EQ(split.frames->size(), 1u);
    const auto& frame = whole.frames->front();
    // The carried position may round in its last bit; the samples agree to one step.
    for (std::size_t k = 0; k < kWakeFrame; ++k) ASSERT_NEAR(frame[k], split.frames->front()[k], 1) << k;
    for (std::size_t k : {0u, 1u, 100u, 479u}) {
        const double expected = k * 2.75625 / 4000.0 * 32767.0;
        EXPECT_NEAR(frame[k], expected, 1.0) << k;
    }
}

TEST(WakePipeline, At48KilohertzTheFirstDenoisedFrameIsSilenceAndPartialFramesWait) {
    Recorded recorded;
    WakePipeline pipeline(48000, recorded.seams());
    const std::vector<float> loud(1000, 0.5f);
    pipeline.process(loud, [](const HeardSegment&) { return false; });
    EXPECT_TRUE(recorded.frames->empty());  // 960 denoised samples are 320 at 16 kHz
    pipeline.process(std::span(loud).first(480), [](const HeardSegment&) { return false; });
    ASSERT_EQ(recorded.frames->size(), 1u);
    const auto& frame = recorded.frames->front();
    const auto half = static_cast<std::int16_t>(0.5f * 32767.0f);
    for (std::size_t i = 0; i < 160; ++i) ASSERT_EQ(frame[i], 0) << i;
    for (std::size_t i = 160; i < kWakeFrame; ++i) ASSERT_EQ(frame[i], half) << i;
}

}  // namespace
}  // namespace mt::services::wake_listener
