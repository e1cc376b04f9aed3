#pragma once
// The program's own reader of 16-bit PCM WAV data (the stored cue recordings).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::audio {

struct WavSamples {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;  // interleaved, each 16-bit value × 1/32768
};

// Reads the RIFF header, the format and the data chunk; the samples stop at the first one that
// cannot be read whole. A header that cannot be read gives its error ("Failed to read enough
// bytes." when the data ends inside it).
std::expected<WavSamples, std::string> read_wav_pcm16(std::string_view bytes);

}  // namespace mt::services::audio
