/*
 * Converts a stream of float samples between two rates by FFT overlap-add, low-pass filtering on
 * the way. FftResampler::create reduces the rates to a block size and fetches transforms and
 * filter from a small cache shared by all instances under the planner's lock. process gathers
 * fixed-size chunks into whole blocks, and run_block filters each one in the frequency domain and
 * returns to time at the other rate. Pending input and the overlap tail carry over between calls,
 * so one instance serves one stream, fed in order.
 */
#include "services/audio/fft_resampler.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <list>
#include <mutex>
#include <numbers>
#include <numeric>
#include <utility>

#include <fftw3.h>

namespace mt::services::audio {
namespace {

// The pass band ends just below the lower Nyquist frequency of the two rates.
constexpr double kPassBand = 0.97;
// Plans and filters kept for reuse; the live preview and the finishing run use the same sizes.
constexpr std::size_t kCachedSizes = 8;

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& planner_mutex() {
    // This lock also guards the cache in plans_for.
    static std::mutex mutex;
    return mutex;
}

// FFTW's allocator gives the alignment its SIMD code expects, and such memory must go back through
// fftwf_free. The contents start uninitialised.
struct FloatArray {
    float* data = nullptr;
    explicit FloatArray(std::size_t n) : data(fftwf_alloc_real(n)) {}
    ~FloatArray() { fftwf_free(data); }
    FloatArray(const FloatArray&) = delete;
    FloatArray& operator=(const FloatArray&) = delete;
};

struct ComplexArray {
    fftwf_complex* data = nullptr;
    explicit ComplexArray(std::size_t n) : data(fftwf_alloc_complex(n)) {}
    ~ComplexArray() { fftwf_free(data); }
    ComplexArray(const ComplexArray&) = delete;
    ComplexArray& operator=(const ComplexArray&) = delete;
};

}  // namespace

// The two transforms of one block size and the filter's spectrum (with the 1 / N of the
// inverse transform folded in).
struct FftResampler::Plans {
    std::size_t block_in = 0;
    std::size_t block_out = 0;
    // The arrays these were planned with are freed when make_plans returns, so later runs must
    // pass their own arrays through the fftwf_execute_dft calls.
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    std::vector<std::complex<float>> filter;

    // Destroying plans needs the planner's lock, so the last reference must never be dropped while
    // that lock is held: the mutex is not recursive.
    ~Plans() {
        std::lock_guard lock(planner_mutex());
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
    }
};

// Working arrays of one resampler, kept apart from the shared Plans so that instances of equal
// size can run at once. A real transform of 2 × block values has block + 1 bins.
struct FftResampler::Buffers {
    FloatArray time_in;
    ComplexArray spectrum_in;
    ComplexArray spectrum_out;
    FloatArray time_out;
    Buffers(std::size_t block_in, std::size_t block_out)
        : time_in(2 * block_in),
          spectrum_in(block_in + 1),
          spectrum_out(block_out + 1),
          time_out(2 * block_out) {}
};

namespace {

// A windowed sinc of block_in + 1 taps centred on block_in / 2 (Blackman window), unit gain at
// zero frequency.
std::vector<float> low_pass_taps(std::size_t block_in, std::size_t block_out) {
    const std::size_t taps = block_in + 1;
    // In cycles per input sample. For 48000 to 16000 Hz this is 0.5 × 0.97 / 3, about 0.1617, or
    // 7760 Hz, just under the output's 8000 Hz limit.
    const double cutoff = 0.5 * kPassBand * std::min(1.0, double(block_out) / double(block_in));
    const double centre = double(block_in) / 2.0;
    std::vector<double> h(taps);
    double sum = 0;
    for (std::size_t n = 0; n < taps; ++n) {
        const double t = double(n) - centre;
        const double x = 2.0 * cutoff * t;
        // At t = 0 the quotient would be 0 / 0, so its limit is used; this happens only when
        // block_in is even.
        const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double phase = taps > 1 ? 2.0 * std::numbers::pi * double(n) / double(taps - 1) : 0;
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
        h[n] = 2.0 * cutoff * sinc * window;
        sum += h[n];
    }
    std::vector<float> out(taps);
    // Dividing by the sum makes the taps add up to 1, so a constant signal keeps its level.
    for (std::size_t n = 0; n < taps; ++n) out[n] = float(h[n] / sum);
    return out;
}

// Must be called with the planner's lock held, as plans_for does.
std::shared_ptr<const FftResampler::Plans> make_plans(std::size_t block_in,
                                                      std::size_t block_out) {
    auto plans = std::make_shared<FftResampler::Plans>();
    plans->block_in = block_in;
    plans->block_out = block_out;
    const int n_in = static_cast<int>(2 * block_in);
    const int n_out = static_cast<int>(2 * block_out);
    FloatArray time_in(2 * block_in);
    ComplexArray spectrum_in(block_in + 1);
    ComplexArray spectrum_out(block_out + 1);
    FloatArray time_out(2 * block_out);
    plans->forward =
        fftwf_plan_dft_r2c_1d(n_in, time_in.data, spectrum_in.data, FFTW_ESTIMATE);
    plans->inverse =
        fftwf_plan_dft_c2r_1d(n_out, spectrum_out.data, time_out.data, FFTW_ESTIMATE);

    const auto taps = low_pass_taps(block_in, block_out);
    std::fill(time_in.data, time_in.data + 2 * block_in, 0.0f);
    std::copy(taps.begin(), taps.end(), time_in.data);
    // Runs on the arrays the plan was made with, which are still alive here.
    fftwf_execute(plans->forward);
    // FFTW leaves both directions unscaled. The gain to undo comes from the forward length, so the
    // factor is 1 / n_in even though the inverse has n_out points.
    const float scale = 1.0f / float(n_in);
    plans->filter.resize(block_in + 1);
    for (std::size_t k = 0; k <= block_in; ++k) {
        plans->filter[k] = {spectrum_in.data[k][0] * scale, spectrum_in.data[k][1] * scale};
    }
    return plans;
}

// Plans of recently used sizes. An evicted entry is released outside the planner's lock,
// since releasing plans takes it.
std::shared_ptr<const FftResampler::Plans> plans_for(std::size_t block_in,
                                                     std::size_t block_out) {
    static std::list<std::shared_ptr<const FftResampler::Plans>> cache;
    std::shared_ptr<const FftResampler::Plans> evicted;
    std::lock_guard lock(planner_mutex());
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if ((*it)->block_in == block_in && (*it)->block_out == block_out) {
            // Moving a hit to the front keeps the list in order of last use, so the back is the
            // one to evict.
            cache.splice(cache.begin(), cache, it);
            return cache.front();
        }
    }
    // Planning under the lock makes a second thread wanting the same size wait and then find it
    // cached.
    auto plans = make_plans(block_in, block_out);
    cache.push_front(plans);
    if (cache.size() > kCachedSizes) {
        evicted = std::move(cache.back());
        cache.pop_back();
    }
    return plans;  // the lock is released before `evicted`, declared before it, goes
}

}  // namespace

std::expected<FftResampler, std::string> FftResampler::create(std::uint32_t input_rate,
                                                              std::uint32_t output_rate,
                                                              std::size_t chunk) {
    if (input_rate == 0 || output_rate == 0) {
        return std::unexpected("sample rate " + std::to_string(input_rate == 0 ? input_rate
                                                                               : output_rate) +
                               " Hz is not supported");
    }
    if (chunk == 0) return std::unexpected(std::string("the chunk size must not be 0"));
    const std::uint32_t common = std::gcd(input_rate, output_rate);
    const std::size_t base_in = input_rate / common;
    const std::size_t base_out = output_rate / common;
    // Blocks must be whole multiples of the reduced ratio. 44100 to 16000 Hz reduces to 441 : 160,
    // so a chunk of 1000 gives 2 multiples, 882 in and 320 out. A chunk of 100 still gets a block
    // of 441, and the first output comes with the fifth call.
    const std::size_t blocks = std::max<std::size_t>(1, chunk / base_in);

    FftResampler r;
    r.chunk_ = chunk;
    r.block_in_ = blocks * base_in;
    r.block_out_ = blocks * base_out;
    // From 48000 to 16000 Hz, a chunk of 3 gives one output sample per block and is refused; 6
    // gives two and passes.
    if (r.block_out_ < 2) {
        return std::unexpected("a chunk of " + std::to_string(chunk) +
                               " frames is too short for this rate");
    }
    r.plans_ = plans_for(r.block_in_, r.block_out_);
    if (!r.plans_->forward || !r.plans_->inverse) {
        return std::unexpected(std::string("the FFT could not be planned"));
    }
    r.buffers_ = std::make_unique<Buffers>(r.block_in_, r.block_out_);
    r.tail_.assign(r.block_out_, 0.0f);
    // Fewer than block_in samples are left between calls, so adding a chunk never outgrows this.
    r.pending_.reserve(r.block_in_ + chunk);
    return r;
}

// Defaulted here, where Plans and Buffers are complete types.
FftResampler::FftResampler(FftResampler&&) noexcept = default;
FftResampler& FftResampler::operator=(FftResampler&&) noexcept = default;
FftResampler::~FftResampler() = default;

// Appends to `output`, by an amount that varies from call to call. With blocks of 1023 and chunks
// of 1024, each call leaves one more sample pending until one call runs two blocks. `input` must
// not view `output`'s storage, which may move as it grows. A wrong size is refused before any
// state changes.
std::expected<void, std::string> FftResampler::process(std::span<const float> input,
                                                       std::vector<float>& output) {
    if (input.size() != chunk_) {
        return std::unexpected("expected " + std::to_string(chunk_) + " frames, got " +
                               std::to_string(input.size()));
    }
    std::size_t used = 0;
    // Whole blocks straight from the input once nothing is pending.
    if (pending_.empty()) {
        while (input.size() - used >= block_in_) {
            run_block(input.data() + used, output);
            used += block_in_;
        }
    }
    pending_.insert(pending_.end(), input.begin() + static_cast<std::ptrdiff_t>(used),
                    input.end());
    std::size_t done = 0;
    while (pending_.size() - done >= block_in_) {
        run_block(pending_.data() + done, output);
        done += block_in_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    return {};
}

// Zero padding to twice the block makes room for the full convolution: block_in samples with
// block_in + 1 taps give 2 × block_in values, so nothing wraps round.
void FftResampler::run_block(const float* block, std::vector<float>& output) {
    auto& b = *buffers_;
    const auto& plans = *plans_;
    std::memcpy(b.time_in.data, block, block_in_ * sizeof(float));
    std::fill(b.time_in.data + block_in_, b.time_in.data + 2 * block_in_, 0.0f);
    fftwf_execute_dft_r2c(plans.forward, b.time_in.data, b.spectrum_in.data);

    // Bins up to the lower Nyquist frequency carry over; the rest is silence.
    const std::size_t bins = std::min(block_in_, block_out_);
    // Both transforms span the same time, so bin k is the same frequency in each. With blocks of
    // 1023 and 341, bins 0 to 340 are copied and 341, the output's Nyquist bin, is cleared.
    for (std::size_t k = 0; k < bins; ++k) {
        const std::complex<float> x(b.spectrum_in.data[k][0], b.spectrum_in.data[k][1]);
        const std::complex<float> y = x * plans.filter[k];
        b.spectrum_out.data[k][0] = y.real();
        b.spectrum_out.data[k][1] = y.imag();
    }
    for (std::size_t k = bins; k <= block_out_; ++k) {
        b.spectrum_out.data[k][0] = 0;
        b.spectrum_out.data[k][1] = 0;
    }
    // This transform may overwrite its input, which is why spectrum_out is refilled completely for
    // each block.
    fftwf_execute_dft_c2r(plans.inverse, b.spectrum_out.data, b.time_out.data);

    const std::size_t at = output.size();
    output.resize(at + block_out_);
    for (std::size_t i = 0; i < block_out_; ++i) {
        // The first half completes the previous block's overlap; the second half waits in tail_
        // for the next block.
        output[at + i] = b.time_out.data[i] + tail_[i];
        tail_[i] = b.time_out.data[block_out_ + i];
    }
}

}  // namespace mt::services::audio
