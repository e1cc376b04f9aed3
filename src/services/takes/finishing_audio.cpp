#include "services/takes/finishing_audio.h"

namespace mt::services {

std::expected<std::vector<float>, std::string> prepare_final_pass_audio(
    std::span<const float> samples, std::uint32_t rate, bool suppress_noise,
    const audio::AudioSeams& seams) {
    std::vector<float> denoised;
    if (suppress_noise && rate == 48000) {
        denoised = audio::denoise_48k(samples, seams);
        samples = denoised;
    }
    // The converter holds back its last half second; without padding of that length the end
    // of the last word never leaves it. The trim below removes the padding's silence again.
    auto converted = audio::resample_take_audio(samples, rate / 2, rate);
    if (!converted) return std::unexpected("Resampling failed: " + converted.error().text());
    std::vector<float> levelled = audio::high_pass_and_normalize(*converted);
    return audio::trim_to_speech(levelled, seams);
}

}  // namespace mt::services
