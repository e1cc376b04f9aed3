#pragma once
// 16 kHz audio for whole takes and files, fed as the samples arrive: one converter call per
// `rate` samples as soon as they are there, so a long file never exists whole at its own rate.
// The output equals resample_take_audio over the same samples and padding.

#include "services/audio/audio_error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace mt::services::audio {

class FftResampler;

class TakeAudioStream {
  public:
    explicit TakeAudioStream(std::uint32_t rate);
    ~TakeAudioStream();
    TakeAudioStream(TakeAudioStream&&) noexcept;

    std::expected<void, AudioError> add(std::span<const float> samples);
    // Appends `padding` zeros (at the input rate) and answers the 16 kHz samples.
    std::expected<std::vector<float>, AudioError> finish(std::size_t padding);

  private:
    std::expected<void, AudioError> convert_pending(std::size_t chunk, std::size_t remaining);

    std::uint32_t rate_;
    std::size_t fed_ = 0;
    std::vector<float> pending_;
    std::unique_ptr<FftResampler> resampler_;
    std::vector<float> piece_;
    std::vector<float> out_;
};

}  // namespace mt::services::audio
