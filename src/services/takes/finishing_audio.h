#pragma once
// The audio of a stopped take as the engine decodes it whole: 16 kHz, level set, the silence at
// its ends trimmed away.

#include "services/audio/audio_preparation.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mt::services {

// Suppression first when asked for at 48 kHz, then the conversion with half a second of
// padding, high-pass and level, and the trim; "Resampling failed: {}" when the conversion fails.
// Empty when nothing in the take is speech.
std::expected<std::vector<float>, std::string> prepare_final_pass_audio(
    std::span<const float> samples, std::uint32_t rate, bool suppress_noise,
    const audio::AudioSeams& seams);

}  // namespace mt::services
