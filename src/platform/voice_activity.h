#pragma once
// Voice-activity detection on 16-bit frames: the seam the audio preparation and the live
// preview classify through, and the WebRTC detector behind it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace mt::platform {

class Vad {
  public:
    virtual ~Vad() = default;
    // 1 voiced, 0 unvoiced, -1 when the frame cannot be classified.
    virtual int classify(std::span<const std::int16_t> frame) = 0;
};

using VadFactory = std::function<std::unique_ptr<Vad>()>;

// A fresh WebRTC detector in `mode` (0 least aggressive to 3) at `sample_rate` (8, 16, 32 or
// 48 kHz; frames of 10, 20 or 30 ms). Null when the detector cannot be made.
std::unique_ptr<Vad> make_webrtc_vad(int mode, int sample_rate);

}  // namespace mt::platform
