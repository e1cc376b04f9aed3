#pragma once
// Turning captured or imported audio into what the recognisers want: mono 16 kHz floats with a
// steady level and without long silences at the ends. Every function is pure: it makes its own
// suppressor, converter or detector for the call, so the live preview and a finishing run may
// prepare audio at the same time.

#include "platform/noise_suppressor.h"
#include "platform/voice_activity.h"
#include "services/audio/audio_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mt::services::audio {

inline constexpr std::uint32_t kRecognitionRate = 16000;
inline constexpr std::size_t kVadFrame = 160;  // 10 ms at 16 kHz

// Where the suppressor and the detector come from; tests script them.
struct AudioSeams {
    platform::DenoiserFactory denoiser;
    platform::VadFactory vad;  // mode 0 at 16 kHz
};
// WebRTC's suppressor and detector.
const AudioSeams& webrtc_seams();

// Suppression (48 kHz only, unless skipped), conversion to 16 kHz, high-pass and level; or
// "Resampling failed: {}" with the AudioError text.
std::expected<std::vector<float>, std::string> prepare_take_audio(
    std::span<const float> samples, std::uint32_t rate, bool skip_suppression,
    const AudioSeams& seams = webrtc_seams());

// Noise-suppressed 48 kHz audio of the same length; the first frame's output is silence.
std::vector<float> denoise_48k(std::span<const float> samples,
                               const AudioSeams& seams = webrtc_seams());

// 16 kHz audio of exactly round(n × 16000 / rate) samples, the converter's delay removed.
std::expected<std::vector<float>, AudioError> resample_capture_to_16k(
    std::span<const float> samples, std::uint32_t rate);

// 16 kHz audio for whole takes and files: `padding` zeros (at the input rate) appended, one
// converter call per chunk of min(total, rate), the converter's delay left at the front.
std::expected<std::vector<float>, AudioError> resample_take_audio(std::span<const float> samples,
                                                                 std::size_t padding,
                                                                 std::uint32_t rate);

// The padding the audio-file import passes: at least half a second, and a whole second in all
// for input shorter than that.
std::size_t import_padding(std::size_t length, std::uint32_t rate);

// An 80 Hz high-pass, then a gain to an RMS of 0.1 with clamping (none for near-silence).
std::vector<float> high_pass_and_normalize(std::span<const float> samples);

// The stretch from 50 ms before the first voiced frame to 50 ms after the last; empty when no
// whole frame is voiced.
std::vector<float> trim_to_speech(std::span<const float> samples,
                                  const AudioSeams& seams = webrtc_seams());

// A quiet split point in the stretch from 3 s to 0.5 s before `end`: the middle sample of the
// middle frame of the longest (then quietest) unvoiced run, or of the quietest three frames.
std::size_t scan_recent_speech(std::span<const float> samples, std::size_t end,
                               const AudioSeams& seams = webrtc_seams());

// One detector frame: each sample × 32767, clamped to the 16-bit range, truncated.
void to_vad_frame(std::span<const float> samples, std::span<std::int16_t, kVadFrame> frame);

// Whether each whole frame of `samples` is voiced (answer 1), every frame counted as voiced
// when no detector can be made.
std::vector<bool> classify_frames(std::span<const float> samples, const AudioSeams& seams);

}  // namespace mt::services::audio
