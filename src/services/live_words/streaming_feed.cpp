/*
 * Cuts the captured audio into feeds and turns each into 16 kHz samples; feed_end must set the end
 * of a 48 kHz feed, because to_16k ignores an incomplete last triple.
 */
#include "services/live_words/streaming_feed.h"

#include <algorithm>

namespace mt::services::live_words {

std::uint64_t feed_end(std::uint64_t start, std::uint64_t end, std::uint32_t rate) {
    // From 100 to 1110 there are 1010 samples, two too many, so the end becomes 1108 and those two
    // open the next feed.
    if (rate == 48000) end -= (end - start) % 3;
    return end;
}

std::vector<float> to_16k(std::span<const float> x, std::uint32_t rate) {
    std::vector<float> out;
    if (rate == 0 || x.empty()) return out;
    if (rate == 16000) return {x.begin(), x.end()};
    if (rate == 48000) {
        out.reserve(x.size() / 3);
        for (std::size_t i = 0; i + 3 <= x.size(); i += 3) out.push_back((x[i] + x[i + 1] + x[i + 2]) / 3.0f);
        return out;
    }
    const std::size_t made = std::size_t(std::uint64_t(x.size()) * 16000 / rate);
    const std::size_t last = x.size() - 1;
    out.reserve(made);
    for (std::size_t t = 0; t < made; ++t) {
        // At 44100 Hz, output 1 lies at 2.75625: x[2] plus 0.75625 of the step to x[3].
        const double p = double(t) * rate / 16000.0;
        const std::size_t i = std::min(std::size_t(p), last);
        const double next = x[std::min(i + 1, last)];
        out.push_back(float(x[i] + (next - x[i]) * (p - double(i))));
    }
    return out;
}

}  // namespace mt::services::live_words
