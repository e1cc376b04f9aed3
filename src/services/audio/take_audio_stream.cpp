#include "services/audio/take_audio_stream.h"

#include "base/logging.h"
#include "services/audio/fft_resampler.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace mt::services::audio {
namespace {

constexpr std::string_view kTakeAudioStreamLogTarget = "marrowtindle_lib::services::audio_capture";
constexpr std::uint32_t kRecognitionRate = 16000;
// Rates a recording can really have. A file header may claim any 32-bit rate: 7 Hz would turn
// each input sample into thousands of output samples, and 4 GHz would ask for gigabytes of
// buffer, so rates outside these bounds are refused before anything is converted.
constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 768000;

bool rate_out_of_bounds(std::uint32_t rate) {
    return rate != 0 && (rate < kLowestRate || rate > kHighestRate);
}

}  // namespace

TakeAudioStream::TakeAudioStream(std::uint32_t rate) : rate_(rate) {
    if (rate_ != kRecognitionRate && !rate_out_of_bounds(rate_)) pending_.reserve(rate_);
}

TakeAudioStream::~TakeAudioStream() = default;
TakeAudioStream::TakeAudioStream(TakeAudioStream&&) noexcept = default;

// One converter call over the pending samples, zero-filled to `chunk`; of a short last chunk
// only the output its `remaining` input frames stand for is kept.
std::expected<void, AudioError> TakeAudioStream::convert_pending(std::size_t chunk, std::size_t remaining) {
    if (!resampler_) {
        auto made = FftResampler::create(rate_, kRecognitionRate, chunk);
        if (!made) return std::unexpected(AudioError::resampling(made.error()));
        resampler_ = std::make_unique<FftResampler>(std::move(*made));
    }
    pending_.resize(chunk, 0.0f);
    piece_.clear();
    if (auto done = resampler_->process(pending_, piece_); !done) {
        return std::unexpected(AudioError::resampling(done.error()));
    }
    std::size_t keep = piece_.size();
    if (remaining < chunk) {
        keep = std::min(keep, static_cast<std::size_t>(
                                  std::floor(double(kRecognitionRate) / double(rate_) * double(remaining))));
    }
    out_.insert(out_.end(), piece_.begin(), piece_.begin() + static_cast<std::ptrdiff_t>(keep));
    pending_.clear();
    return {};
}

std::expected<void, AudioError> TakeAudioStream::add(std::span<const float> samples) {
    fed_ += samples.size();
    if (rate_ == kRecognitionRate) {
        out_.insert(out_.end(), samples.begin(), samples.end());
        return {};
    }
    if (rate_out_of_bounds(rate_) && !samples.empty()) {
        return std::unexpected(AudioError::resampling(fmt::format("unsupported sample rate of {} Hz", rate_)));
    }
    // No chunk can be made at a rate of zero: the converter's own refusal is the answer.
    if (rate_ == 0 && !samples.empty()) return convert_pending(0, 0);
    while (!samples.empty()) {
        const std::size_t take = std::min(samples.size(), rate_ - pending_.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        samples = samples.subspan(take);
        if (pending_.size() == rate_) {
            if (auto done = convert_pending(rate_, rate_); !done) return done;
        }
    }
    return {};
}

std::expected<std::vector<float>, AudioError> TakeAudioStream::finish(std::size_t padding) {
    if (rate_ == kRecognitionRate || fed_ == 0) return std::move(out_);
    const std::size_t total = fed_ + padding;
    log::info(kTakeAudioStreamLogTarget, "Resampling {} samples from {} Hz to 16000 Hz", total,
              rate_);
    if (!resampler_ && total < rate_) {
        // Less than a second in all: one call over the whole of it.
        pending_.resize(total, 0.0f);
        if (auto done = convert_pending(total, total); !done) return std::unexpected(done.error());
    } else {
        const std::vector<float> zeros(std::min<std::size_t>(padding, rate_), 0.0f);
        for (std::size_t left = padding; left > 0;) {
            const std::size_t take = std::min(left, zeros.size());
            if (auto done = add(std::span(zeros).first(take)); !done) return std::unexpected(done.error());
            left -= take;
        }
        if (!pending_.empty()) {
            if (auto done = convert_pending(rate_, pending_.size()); !done) return std::unexpected(done.error());
        }
    }
    log::info(kTakeAudioStreamLogTarget, "Resampled to {} samples", out_.size());
    return std::move(out_);
}

}  // namespace mt::services::audio
