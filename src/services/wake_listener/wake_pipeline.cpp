/*
 * Turns microphone batches of arbitrary length into short 16 kHz segments of speech. Each batch
 * passes through the suppressor, when there is one, and the resampler into at_16k_, which process
 * cuts into 30 ms frames; handle_frame classifies them and gathers an utterance until enough
 * silence ends it. Samples that do not fill a unit wait in a member for the next batch, so batches
 * must arrive in order and the cuts between them do not matter to the resampling.
 */
#include "services/wake_listener/wake_pipeline.h"

#include <algorithm>
#include <cmath>

namespace mt::services::wake_listener {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
constexpr int kVadMode = 3;

std::int16_t to_pcm(float sample) {
    // Scaling by 32767 makes full scale symmetric: -1.0 becomes -32767, and 0.5 becomes 16383.5,
    // which the cast cuts to 16383.
    const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

WakeAudioSeams webrtc_wake_seams() {
    return {platform::make_webrtc_denoiser,
            [] { return platform::make_webrtc_vad(kVadMode, static_cast<int>(kTargetRate)); }};
}

// A rate of 0 would pass resample's multiple-of-16000 test with a group of 0, a size decimation_
// never has after a push; as 1 it takes the interpolating path.
WakePipeline::WakePipeline(std::uint32_t rate, const WakeAudioSeams& seams)
    : rate_(rate == 0 ? 1 : rate) {
    if (rate_ == 48000 && seams.denoiser) denoiser_ = seams.denoiser();
    if (seams.vad) vad_ = seams.vad();
    // One frame more than is kept, because push_pre_roll appends before it trims.
    pre_roll_.reserve((kPreRollFrames + 1) * kWakeFrame);
    utterance_.reserve(kMaxUtteranceSamples + kWakeFrame);
}

void WakePipeline::reset_segmentation() {
    at_16k_.clear();
    pre_roll_.clear();
    utterance_.clear();
    utterance_start_ = 0;
    silent_frames_ = 0;
    in_utterance_ = false;
}

void WakePipeline::process(std::span<const float> batch,
                           const std::function<bool(const HeardSegment&)>& heard) {
    resample(denoiser_ ? denoise(batch) : batch);
    const std::size_t framing_size = at_16k_.size();
    const std::size_t frames = framing_size / kWakeFrame;
    for (std::size_t k = 0; k < frames; ++k) {
        const std::span<const float> frame(at_16k_.data() + k * kWakeFrame, kWakeFrame);
        // The frame is a view into at_16k_, which the reset empties, so the loop must not go on
        // after it.
        if (handle_frame(frame, k, framing_size, heard)) {
            reset_segmentation();
            return;
        }
    }
    // Fewer than 480 samples stay for the next batch: of 1000, two frames are used and 40 are
    // kept.
    at_16k_.erase(at_16k_.begin(), at_16k_.begin() + static_cast<std::ptrdiff_t>(frames * kWakeFrame));
}

// The suppressor's scale is [-1, 1] already; its very first frame is settling noise.
std::span<const float> WakePipeline::denoise(std::span<const float> batch) {
    denoise_pending_.insert(denoise_pending_.end(), batch.begin(), batch.end());
    const std::size_t whole = denoise_pending_.size() / platform::kDenoiseFrame * platform::kDenoiseFrame;
    denoised_.resize(whole);
    for (std::size_t at = 0; at < whole; at += platform::kDenoiseFrame) {
        std::span<float, platform::kDenoiseFrame> frame(denoised_.data() + at, platform::kDenoiseFrame);
        std::copy_n(denoise_pending_.begin() + static_cast<std::ptrdiff_t>(at), platform::kDenoiseFrame,
                    frame.begin());
        denoiser_->process(frame);
        // The first frame still runs through the suppressor and is replaced by zeros, not dropped,
        // so the sample count is unchanged.
        if (!denoise_primed_) {
            std::fill(frame.begin(), frame.end(), 0.0f);
            denoise_primed_ = true;
        } else {
            for (float& sample : frame) sample = std::clamp(sample, -1.0f, 1.0f);
        }
    }
    denoise_pending_.erase(denoise_pending_.begin(), denoise_pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    return denoised_;
}

void WakePipeline::resample(std::span<const float> batch) {
    if (rate_ == kTargetRate) {
        at_16k_.insert(at_16k_.end(), batch.begin(), batch.end());
        return;
    }
    if (rate_ % kTargetRate == 0) {
        // At 48000 each output is the mean of 3 inputs; an unfinished group waits in decimation_
        // for the next batch.
        const std::size_t group = rate_ / kTargetRate;
        for (float sample : batch) {
            decimation_.push_back(sample);
            if (decimation_.size() == group) {
                float sum = 0.0f;
                for (float s : decimation_) sum += s;
                at_16k_.push_back(sum / static_cast<float>(group));
                decimation_.clear();
            }
        }
        return;
    }
    if (batch.empty()) return;
    // Linear interpolation, where position p stands for the input at p - 1. At 44100 the step is
    // 2.75625: from the starting position 1.0 the first output is batch[0], and the next, at
    // 3.75625, lies 0.75625 of the way from batch[2] to batch[3].
    const double step = static_cast<double>(rate_) / 16000.0;
    auto i = static_cast<std::size_t>(std::floor(position_));
    while (i < batch.size()) {
        const float current = batch[i];
        const float earlier = i == 0 ? previous_sample_ : batch[i - 1];
        at_16k_.push_back(static_cast<float>(earlier + (position_ - static_cast<double>(i)) * (current - earlier)));
        position_ += step;
        i = static_cast<std::size_t>(std::floor(position_));
    }
    // The position is carried over relative to the next batch, and the last sample is kept as the
    // left neighbour for an output that falls at index 0.
    position_ -= static_cast<double>(batch.size());
    previous_sample_ = batch.back();
}

void WakePipeline::push_pre_roll(std::span<const float> frame) {
    pre_roll_.insert(pre_roll_.end(), frame.begin(), frame.end());
    if (pre_roll_.size() > kPreRollFrames * kWakeFrame) {
        pre_roll_.erase(pre_roll_.begin(), pre_roll_.begin() + kWakeFrame);
    }
}

bool WakePipeline::handle_frame(std::span<const float> frame, std::size_t k,
                                std::size_t framing_size,
                                const std::function<bool(const HeardSegment&)>& heard) {
    std::transform(frame.begin(), frame.end(), pcm_.begin(), to_pcm);
    // Without a detector, or on an answer other than 1, the frame counts as silence, so such a
    // frame cannot open an utterance.
    const bool speech = vad_ && vad_->classify(pcm_) == 1;

    if (!in_utterance_) {
        // Stored before the speech test, so the pre-roll copied into a new utterance ends with the
        // frame that opened it, after up to six earlier ones.
        push_pre_roll(frame);
        if (speech) {
            in_utterance_ = true;
            silent_frames_ = 0;
            utterance_.assign(pre_roll_.begin(), pre_roll_.end());
            pre_roll_.clear();
            utterance_start_ = 0;
        }
        return false;
    }

    if (speech) {
        // Speech after a pause of 120 ms or more starts a new stretch: only that stretch, with
        // 90 ms of the pause before it, is decoded.
        if (silent_frames_ >= kPauseFrames) {
            // The current frame is not appended yet, so the utterance ends with the pause here,
            // and 1440 samples back is three frames into it.
            utterance_start_ = utterance_.size() > kMarginSamples ? utterance_.size() - kMarginSamples : 0;
        }
        silent_frames_ = 0;
    } else {
        ++silent_frames_;
    }
    utterance_.insert(utterance_.end(), frame.begin(), frame.end());
    if (utterance_.size() > kMaxUtteranceSamples) {
        const std::size_t dropped = utterance_.size() - kMaxUtteranceSamples;
        utterance_.erase(utterance_.begin(), utterance_.begin() + static_cast<std::ptrdiff_t>(dropped));
        // Dropping samples from the front moves every index, so the start moves back by the same
        // amount and stops at 0.
        utterance_start_ = utterance_start_ > dropped ? utterance_start_ - dropped : 0;
    }
    if (silent_frames_ < kEndFrames) return false;

    in_utterance_ = false;
    // Of the closing silence 90 ms is kept. One speech frame at the end of a full pre-roll gives
    // 3360 samples, ten silent frames make it 8160, and the end is 8160 - 4800 + 1440 = 4800, just
    // long enough to be decoded.
    const std::size_t end =
        std::max(utterance_.size() - silent_frames_ * kWakeFrame + kMarginSamples, utterance_start_);
    segment_.assign(utterance_.begin() + static_cast<std::ptrdiff_t>(utterance_start_),
                    utterance_.begin() + static_cast<std::ptrdiff_t>(end));
    utterance_.clear();
    pre_roll_.clear();
    utterance_start_ = 0;
    silent_frames_ = 0;
    // A segment outside the limits is dropped without a reset, and the batch's remaining frames
    // are still examined.
    if (!segment_is_decodable(segment_.size())) return false;
    return heard({segment_, segment_.size() + framing_size - k * kWakeFrame + kMarginSamples});
}

}  // namespace mt::services::wake_listener
