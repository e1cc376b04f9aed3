#pragma once
// Whether flash attention decodes on one Vulkan device as the plain attention does: the model
// is loaded on the device twice, with and without it, and the same speech decoded on each with
// beam search, as a take's final pass runs (three times with it: on Mesa's software device it
// failed in some runs only). A driver that cannot run it may end the process, so
// the check runs in the Vulkan probe's process, never in the program's.

#include "platform/whisper_library.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform {

struct FlashAttentionTexts {
    std::string with_flash;
    std::string without_flash;
    bool same() const { return with_flash == without_flash; }
};

// Decodes `samples` (16 kHz mono) with the model at `model_path` on the Vulkan device `device`
// (an index in ggml's Vulkan list) of the opened library without flash attention, then with it
// until a text differs; an error when the model cannot be loaded on it or a decode fails.
std::expected<FlashAttentionTexts, std::string> decode_with_and_without_flash_attention(
    const WhisperFunctions& functions, const std::string& model_path, int device,
    std::span<const float> samples);

// 16-bit little-endian samples as the decoder takes them (the built-in speech clip).
std::vector<float> samples_of_pcm16(std::string_view little_endian);

}  // namespace mt::platform
