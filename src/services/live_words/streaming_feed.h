#pragma once
// The audio the streaming engine is fed: only new samples, at 48 kHz only whole groups of
// three, turned into 16 kHz mono.

#include <cstdint>
#include <span>
#include <vector>

namespace mt::services::live_words {

// The end of the samples to feed from `start` to `end`: at 48 kHz shortened to whole triples.
std::uint64_t feed_end(std::uint64_t start, std::uint64_t end, std::uint32_t rate);

// The samples at 16 kHz: triples averaged at 48 kHz, as they are at 16 kHz, nothing at rate 0,
// linear interpolation at any other rate.
std::vector<float> to_16k(std::span<const float> samples, std::uint32_t rate);

}  // namespace mt::services::live_words
