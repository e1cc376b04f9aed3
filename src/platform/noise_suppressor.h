#pragma once
// Noise suppression on 10 ms frames of 48 kHz mono audio: the seam the audio preparation runs
// through, and WebRTC's suppressor behind it.

#include <functional>
#include <memory>
#include <span>

namespace mt::platform {

inline constexpr std::size_t kDenoiseFrame = 480;

class Denoiser {
  public:
    virtual ~Denoiser() = default;
    // Suppresses noise in one frame of kDenoiseFrame samples in [-1, 1], in place.
    virtual void process(std::span<float, kDenoiseFrame> frame) = 0;
};

using DenoiserFactory = std::function<std::unique_ptr<Denoiser>()>;

// A fresh suppressor at a moderate level with every other stage off; null when it cannot be
// made.
std::unique_ptr<Denoiser> make_webrtc_denoiser();

}  // namespace mt::platform
