#pragma once
// A synchronous sample-rate converter by FFT overlap-add: it takes a fixed number of input
// frames per call and works in blocks whose input and output lengths have the exact ratio of
// the two rates. Each block is low-pass filtered by a linear-phase windowed sinc as long as the
// block, so the output lags the input by half an output block (8,000 samples for one-second
// blocks at 16 kHz). Input that does not fill a block waits for the next call.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mt::services::audio {

class FftResampler {
  public:
    // A converter from `input_rate` to `output_rate` taking `chunk` frames per call; fails for
    // a rate or chunk of 0.
    static std::expected<FftResampler, std::string> create(std::uint32_t input_rate,
                                                           std::uint32_t output_rate,
                                                           std::size_t chunk);
    FftResampler(FftResampler&&) noexcept;
    FftResampler& operator=(FftResampler&&) noexcept;
    ~FftResampler();

    // How many input frames the next call takes (always the chunk).
    std::size_t input_frames_next() const { return chunk_; }
    // Output samples before the first one that corresponds to input sample 0.
    std::size_t output_delay() const { return block_out_ / 2; }
    std::size_t block_input() const { return block_in_; }
    std::size_t block_output() const { return block_out_; }

    // Takes exactly input_frames_next() frames and appends every output block they complete.
    std::expected<void, std::string> process(std::span<const float> input,
                                             std::vector<float>& output);

    // The transforms and filter of one block size, shared between converters.
    struct Plans;

  private:
    struct Buffers;
    FftResampler() = default;
    void run_block(const float* block, std::vector<float>& output);

    std::size_t chunk_ = 0;
    std::size_t block_in_ = 0;
    std::size_t block_out_ = 0;
    std::shared_ptr<const Plans> plans_;
    std::unique_ptr<Buffers> buffers_;
    std::vector<float> pending_;
    std::vector<float> tail_;
};

}  // namespace mt::services::audio
