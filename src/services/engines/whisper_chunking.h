#pragma once
// How the Whisper engine cuts long audio into overlapping 30-second chunks and joins the
// chunk texts again at their seams.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

inline constexpr std::size_t kChunkSamples = 480000;          // 30 s
inline constexpr std::size_t kChunkStepSamples = 400000;      // 25 s: chunks overlap by 5 s
inline constexpr std::size_t kTimestampedSinglePass = 1440000; // 90 s

struct SampleRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const SampleRange&) const = default;
};

// Chunk k starts at 400,000 k and ends 480,000 later or at the total; the last ends at the total.
std::vector<SampleRange> plan_chunks(std::size_t total_samples);

// The letters and digits of a word, lower-cased; an empty key never matches.
std::string seam_word_key(std::string_view word);

// Joins chunk texts left to right, dropping the words the overlap of two chunks repeated.
std::string merge_chunk_texts(const std::vector<std::string>& texts);

}  // namespace mt::services
