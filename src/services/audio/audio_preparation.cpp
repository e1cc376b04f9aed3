/*
 * Prepares recorded samples for recognition and finds speech and pauses in them.
 * prepare_take_audio is the full chain: noise suppression at 48 kHz, conversion to 16 kHz, then
 * filtering and levelling. trim_to_speech and scan_recent_speech expect 16 kHz audio and judge it
 * frame by frame through FrameClassifier. Suppressor and detector come from the factories in
 * AudioSeams and are made anew for each call, so nothing carries over from one recording to the
 * next. resample_take_audio is a separate route that converts through TakeAudioStream.
 */
#include "services/audio/audio_preparation.h"

#include "base/logging.h"
#include "services/audio/fft_resampler.h"
#include "services/audio/take_audio_stream.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mt::services::audio {
namespace {

constexpr std::string_view kAudioPreparationLogTarget = "marrowtindle_lib::services::audio_capture";
constexpr std::size_t kDenoiseFrame = platform::kDenoiseFrame;

// The detector of one call; a detector that cannot be made hears speech everywhere, so no
// audio is trimmed or dropped for want of it.
class FrameClassifier {
  public:
    // A missing factory and a factory that returns null are treated alike.
    explicit FrameClassifier(const AudioSeams& seams) : vad_(seams.vad ? seams.vad() : nullptr) {}
    // The whole frame must lie inside samples, as subspan does not check. Any detector result
    // other than 1 counts as unvoiced.
    bool voiced(std::span<const float> samples, std::size_t frame) {
        if (!vad_) return true;
        to_vad_frame(samples.subspan(frame * kVadFrame, kVadFrame), buffer_);
        return vad_->classify(buffer_) == 1;
    }

  private:
    std::unique_ptr<platform::Vad> vad_;
    std::array<std::int16_t, kVadFrame> buffer_{};
};

// A plain sum of squares, comparable between frames because they all have the same length.
float frame_energy(std::span<const float> samples, std::size_t frame) {
    float sum = 0;
    for (float x : samples.subspan(frame * kVadFrame, kVadFrame)) sum += x * x;
    return sum;
}

// Returns null and fills error on failure; on success error is left untouched.
std::unique_ptr<FftResampler> converter(std::uint32_t rate, std::size_t chunk,
                                        AudioError& error) {
    auto made = FftResampler::create(rate, kRecognitionRate, chunk);
    if (!made) {
        error = AudioError::resampling(made.error());
        return nullptr;
    }
    return std::make_unique<FftResampler>(std::move(*made));
}

// Input from `position` on, zero-filled past the end, `count` frames.
void fill_chunk(std::span<const float> samples, std::size_t position, std::size_t count,
                std::vector<float>& chunk) {
    // Clears the whole chunk first, so nothing of the previous block remains behind a short tail.
    // A position past the end yields pure silence, which the resampling loop uses to push out
    // delayed output.
    chunk.assign(count, 0.0f);
    if (position >= samples.size()) return;
    const std::size_t take = std::min(count, samples.size() - position);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(position), take, chunk.begin());
}

}  // namespace

const AudioSeams& webrtc_seams() {
    static const AudioSeams seams{
        [] { return platform::make_webrtc_denoiser(); },
        [] { return platform::make_webrtc_vad(0, static_cast<int>(kRecognitionRate)); }};
    return seams;
}

// Needs at least kVadFrame samples. Clamping comes before the cast because converting an
// out-of-range float to an integer is undefined: 1.5 becomes 32767 and -1.5 becomes -32768, while
// 0.5 is cut from 16383.5 to 16383.
void to_vad_frame(std::span<const float> samples, std::span<std::int16_t, kVadFrame> frame) {
    for (std::size_t i = 0; i < kVadFrame; ++i) {
        const float scaled = std::clamp(samples[i] * 32767.0f, -32768.0f, 32767.0f);
        frame[i] = static_cast<std::int16_t>(scaled);
    }
}

// One detector sees the frames in order. A trailing partial frame is left out, so input shorter
// than one frame gives an empty result.
std::vector<bool> classify_frames(std::span<const float> samples, const AudioSeams& seams) {
    FrameClassifier classifier(seams);
    const std::size_t frames = samples.size() / kVadFrame;
    std::vector<bool> voiced(frames);
    for (std::size_t f = 0; f < frames; ++f) voiced[f] = classifier.voiced(samples, f);
    return voiced;
}

// Suppression runs only on 48000 Hz input and before conversion, since denoise_48k works at that
// rate; other rates skip it silently. Levelling comes last so that the gain is measured on the
// cleaned signal. Empty input succeeds with an empty result.
std::expected<std::vector<float>, std::string> prepare_take_audio(std::span<const float> samples,
                                                                  std::uint32_t rate,
                                                                  bool skip_suppression,
                                                                  const AudioSeams& seams) {
    std::expected<std::vector<float>, AudioError> converted;
    if (rate == 48000 && !skip_suppression) {
        const auto denoised = denoise_48k(samples, seams);
        converted = resample_capture_to_16k(denoised, 48000);
    } else {
        converted = resample_capture_to_16k(samples, rate);
    }
    if (!converted) return std::unexpected("Resampling failed: " + converted.error().text());
    return high_pass_and_normalize(*converted);
}

// The result has exactly as many samples as the input, whether or not a suppressor could be made.
std::vector<float> denoise_48k(std::span<const float> samples, const AudioSeams& seams) {
    if (samples.empty()) return {};
    auto denoiser = seams.denoiser ? seams.denoiser() : nullptr;
    if (!denoiser) {
        log::warn(kAudioPreparationLogTarget,
                  "Noise suppression is not available; the audio is left as it is");
        return {samples.begin(), samples.end()};
    }
    // Rounds up, so a partial last frame is processed too.
    const std::size_t frames = (samples.size() + kDenoiseFrame - 1) / kDenoiseFrame;
    std::vector<float> out;
    out.reserve(samples.size());
    std::array<float, kDenoiseFrame> frame{};
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t at = f * kDenoiseFrame;
        const std::size_t count = std::min(kDenoiseFrame, samples.size() - at);
        // The buffer still holds the previous frame's processed output; without clearing, a short
        // last frame would be padded with it.
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), count, frame.begin());
        // Works in place. The first frame is processed as well, although its output is discarded,
        // so that the suppressor gets its warm-up.
        denoiser->process(frame);
        // The suppressor's first frame is its warm-up: silence stands in for it.
        if (f == 0) {
            out.insert(out.end(), count, 0.0f);
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) out.push_back(std::clamp(frame[i], -1.0f, 1.0f));
    }
    log::debug(kAudioPreparationLogTarget, "Denoised {} samples ({} frames)", out.size(), frames);
    return out;
}

// Converts the whole recording in blocks and returns the rounded length: 1000 samples at 44100 Hz
// become 363. Input already at 16 kHz is copied unchanged.
std::expected<std::vector<float>, AudioError> resample_capture_to_16k(
    std::span<const float> samples, std::uint32_t rate) {
    if (rate == kRecognitionRate) return std::vector<float>(samples.begin(), samples.end());
    if (samples.empty()) return std::vector<float>();
    log::info(kAudioPreparationLogTarget, "Resampling {} samples from {} Hz to 16000 Hz",
              samples.size(), rate);
    AudioError error{};
    // A block is at most one second of input, or the whole recording if that is shorter.
    const std::size_t chunk = std::min<std::size_t>(samples.size(), rate);
    auto resampler = converter(rate, chunk, error);
    if (!resampler) return std::unexpected(error);

    const std::size_t expected = static_cast<std::size_t>(
        std::round(double(samples.size()) * double(kRecognitionRate) / double(rate)));
    const std::size_t delay = resampler->output_delay();
    // The output starts with delay frames that precede the real signal, so that many more must be
    // produced before they can be cut off.
    const std::size_t target = expected + delay;
    const std::size_t max_calls = samples.size() / chunk + 8;

    std::vector<float> out;
    out.reserve(target + resampler->block_output());
    std::vector<float> input;
    std::size_t position = 0;
    std::size_t calls = 0;
    while (out.size() < target) {
        // Ends the loop with an error if the resampler stops delivering. The limit is the number
        // of full blocks plus eight calls for the remainder and the flush.
        if (calls == max_calls) {
            return std::unexpected(AudioError::resampling("resampler did not flush its output"));
        }
        const std::size_t next = resampler->input_frames_next();
        fill_chunk(samples, position, next, input);
        // May run past the end of the input; fill_chunk then supplies zeros until the target is
        // reached.
        position += next;
        ++calls;
        if (auto done = resampler->process(input, out); !done) {
            return std::unexpected(AudioError::resampling(done.error()));
        }
    }
    // Dropping the delay lines the output up with the input in time. The loop produced at least
    // expected + delay frames, so the cut below leaves exactly the expected length.
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(delay, out.size())));
    if (out.size() > expected) out.resize(expected);
    log::info(kAudioPreparationLogTarget, "Resampled to {} samples", out.size());
    return out;
}

// Feeds everything in one piece, then lets finish apply the padding. An error from add ends the
// call before finish.
std::expected<std::vector<float>, AudioError> resample_take_audio(std::span<const float> samples,
                                                                 std::size_t padding,
                                                                 std::uint32_t rate) {
    TakeAudioStream stream(rate);
    if (auto fed = stream.add(samples); !fed) return std::unexpected(fed.error());
    return stream.finish(padding);
}

// Padding in samples at the given rate: enough to reach one second, and never less than half a
// second. At 16000 Hz a length of 4000 gets 12000, and a length of 20000 gets 8000. Comparing
// before subtracting keeps the unsigned difference from wrapping.
std::size_t import_padding(std::size_t length, std::uint32_t rate) {
    const std::size_t to_one_second = length < rate ? rate - length : 0;
    return std::max<std::size_t>(to_one_second, rate / 2);
}

// A second-order high-pass filter followed by one gain for the whole recording. The b coefficients
// add up to zero, which removes a constant offset. Such coefficients fit a single sample rate, so
// they must be recomputed if the 16 kHz input rate changes.
std::vector<float> high_pass_and_normalize(std::span<const float> samples) {
    if (samples.empty()) return {};
    constexpr float b0 = 0.9780305f, b1 = -1.956061f, b2 = 0.9780305f;
    constexpr float a1 = -1.9555783f, a2 = 0.9565437f;
    std::vector<float> y(samples.size());
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double squares = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const float x = samples[n];
        const float v = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first; in the opposite order both history slots would hold the
        // newest sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = v;
        y[n] = v;
        squares += double(v) * double(v);
    }
    const double rms = std::sqrt(squares / double(samples.size()));
    // Near-silence is returned filtered but unscaled, as dividing by a level close to zero would
    // give an enormous gain.
    if (rms < 1e-8) return y;
    // Brings the RMS level to 0.1 before clamping. A level of 0.02 gives a gain of 5, so a peak of
    // 0.3 would reach 1.5 and is held at 1.
    const float gain = static_cast<float>(0.1 / rms);
    for (float& v : y) v = std::clamp(v * gain, -1.0f, 1.0f);
    return y;
}

// Returns nothing when no frame is voiced, and also when the input is shorter than one frame.
std::vector<float> trim_to_speech(std::span<const float> samples, const AudioSeams& seams) {
    if (samples.empty()) return {};
    const auto voiced = classify_frames(samples, seams);
    const auto first = std::find(voiced.begin(), voiced.end(), true);
    if (first == voiced.end()) return {};
    // Needs no check of its own: the forward search has already found a voiced frame.
    const auto last = std::find(voiced.rbegin(), voiced.rend(), true);
    const std::size_t first_frame = static_cast<std::size_t>(first - voiced.begin());
    // Turns the distance from the back into an index: with 10 frames and a distance of 2, the last
    // voiced frame is 7.
    const std::size_t last_frame = voiced.size() - 1 - static_cast<std::size_t>(last - voiced.rbegin());
    // Keeps 800 samples, 50 ms, ahead of the first voiced frame, so 1600 becomes 800 and 640
    // becomes 0. The 960 samples at the other end count from the start of the last voiced frame,
    // not from its end.
    const std::size_t start = first_frame * kVadFrame > 800 ? first_frame * kVadFrame - 800 : 0;
    const std::size_t end = std::min(samples.size(), last_frame * kVadFrame + 960);
    log::debug(kAudioPreparationLogTarget,
               "VAD trim: {}..{} of {} samples ({:.2f}s trimmed from {:.2f}s)", start, end,
               samples.size(), double(end - start) / 16000.0, double(samples.size()) / 16000.0);
    return {samples.begin() + static_cast<std::ptrdiff_t>(start),
            samples.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Returns a sample position in a quiet place between three seconds and half a second before end.
// The middle of the longest unvoiced stretch is preferred; if every frame is voiced, the lowest
// energy decides.
std::size_t scan_recent_speech(std::span<const float> samples, std::size_t end,
                               const AudioSeams& seams) {
    const std::size_t end_in = std::min(end, samples.size());
    const std::size_t first = (end_in > 48000 ? end_in - 48000 : 0) / kVadFrame;
    const std::size_t last = (end_in > 8000 ? end_in - 8000 : 0) / kVadFrame;
    // Too short to scan: a second before the end, never before the start.
    if (first >= last) return end > 16000 ? end - 16000 : 0;

    FrameClassifier classifier(seams);
    // Runs up to 100 earlier frames through the detector and ignores the answers, so that it has
    // heard some audio before its decisions count.
    for (std::size_t f = first > 100 ? first - 100 : 0; f < first; ++f) {
        (void)classifier.voiced(samples, f);
    }
    const std::size_t count = last - first;
    std::vector<bool> unvoiced(count);
    std::vector<float> energy(count);
    bool any_unvoiced = false;
    for (std::size_t i = 0; i < count; ++i) {
        unvoiced[i] = !classifier.voiced(samples, first + i);
        energy[i] = frame_energy(samples, first + i);
        any_unvoiced = any_unvoiced || unvoiced[i];
    }

    std::size_t chosen = 0;
    if (any_unvoiced) {
        // The longest run wins, then the one with the lower mean energy, then the earlier one.
        std::size_t best_start = 0, best_length = 0;
        double best_mean = 0;
        for (std::size_t i = 0; i < count;) {
            if (!unvoiced[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            double sum = 0;
            while (j < count && unvoiced[j]) sum += energy[j++];
            // At least 1, because frame i is unvoiced; the division is defined and i moves
            // forward.
            const std::size_t length = j - i;
            const double mean = sum / double(length);
            if (length > best_length || (length == best_length && mean < best_mean)) {
                best_start = i;
                best_length = length;
                best_mean = mean;
            }
            i = j;
        }
        // A run starting at 4 with length 5 gives frame 6.
        chosen = best_start + best_length / 2;
    } else if (count <= 2) {
        // Too few frames for a window of three: one frame gives index 0, two give index 1.
        chosen = count / 2;
    } else {
        // Slides a three-frame window, so a single quiet frame does not decide alone. Energies 5,
        // 1, 1, 1, 9 give sums 7, 3 and 11, which selects index 2. Ties keep the earlier position.
        // Without a detector this search is used whenever there are three or more frames.
        chosen = 1;
        float best = energy[0] + energy[1] + energy[2];
        for (std::size_t c = 2; c + 1 < count; ++c) {
            const float sum = energy[c - 1] + energy[c] + energy[c + 1];
            if (sum < best) {
                best = sum;
                chosen = c;
            }
        }
    }
    // Turns the index within the window back into a sample position, 80 samples past the start of
    // the chosen frame.
    return (first + chosen) * kVadFrame + 80;
}

}  // namespace mt::services::audio
