#pragma once
// The hands-free listener's audio path: noise suppression at 48 kHz, resampling to 16 kHz,
// voice activity on 30 ms frames and the cutting of what is heard into short utterances. Owned
// by the listener thread alone; rebuilt whenever a microphone is opened.

#include "platform/noise_suppressor.h"
#include "platform/voice_activity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace mt::services::wake_listener {

inline constexpr std::size_t kWakeFrame = 480;             // 30 ms at 16 kHz
inline constexpr std::size_t kPreRollFrames = 7;
inline constexpr std::size_t kPauseFrames = 4;             // speech after these starts a stretch
inline constexpr std::size_t kEndFrames = 10;              // 300 ms of silence ends an utterance
inline constexpr std::size_t kMarginSamples = 1440;        // 90 ms
inline constexpr std::size_t kMaxUtteranceSamples = 160000;
inline constexpr std::size_t kMinSegmentSamples = 4800;    // 0.3 s
inline constexpr std::size_t kMaxSegmentSamples = 48000;   // 3.0 s

// Only utterances of 0.3 s to 3 s are decoded.
constexpr bool segment_is_decodable(std::size_t samples) {
    return samples >= kMinSegmentSamples && samples <= kMaxSegmentSamples;
}

// The suppressor (used at 48 kHz only) and the detector (mode 3 at 16 kHz) the pipeline makes.
struct WakeAudioSeams {
    platform::DenoiserFactory denoiser;
    platform::VadFactory vad;
};
// WebRTC's suppressor and detector.
WakeAudioSeams webrtc_wake_seams();

// An utterance that ended inside the decode window, handed to the listener.
struct HeardSegment {
    std::span<const float> samples;
    // The samples of 16 kHz audio from the segment's start to the end of the batch's framing,
    // as the listener reckons when the phrase began.
    std::size_t samples_to_batch_end = 0;
};

class WakePipeline {
  public:
    // `rate` 0 counts as 1.
    WakePipeline(std::uint32_t rate, const WakeAudioSeams& seams);

    // The batch's segments go to `heard`, which answers true when it acted on one: the rest of
    // the batch is then dropped and the segmentation reset.
    void process(std::span<const float> batch, const std::function<bool(const HeardSegment&)>& heard);

    // Empties the 16 kHz samples, the pre-roll and the utterance; suppressor, resampler and
    // detector are kept.
    void reset_segmentation();

    std::uint32_t rate() const { return rate_; }

  private:
    std::span<const float> denoise(std::span<const float> batch);
    void resample(std::span<const float> batch);
    // True when `heard` acted on the segment this frame ended.
    bool handle_frame(std::span<const float> frame, std::size_t k, std::size_t framing_size,
                      const std::function<bool(const HeardSegment&)>& heard);
    void push_pre_roll(std::span<const float> frame);

    std::unique_ptr<platform::Denoiser> denoiser_;
    std::vector<float> denoise_pending_;
    std::vector<float> denoised_;
    bool denoise_primed_ = false;
    std::uint32_t rate_;
    std::vector<float> decimation_;
    double position_ = 1.0;
    float previous_sample_ = 0.0f;
    std::vector<float> at_16k_;
    std::unique_ptr<platform::Vad> vad_;
    std::array<std::int16_t, kWakeFrame> pcm_{};
    std::vector<float> pre_roll_;  // at most kPreRollFrames frames, oldest first
    std::vector<float> utterance_;
    std::vector<float> segment_;  // the ended utterance's stretch, kept while it is decoded
    std::size_t utterance_start_ = 0;
    std::size_t silent_frames_ = 0;
    bool in_utterance_ = false;
};

}  // namespace mt::services::wake_listener
