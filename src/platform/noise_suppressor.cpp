/*
 * Runs 48 kHz mono frames through a WebRTC audio processor that the factory sets up before
 * wrapping it.
 */
#include "platform/noise_suppressor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace mt::platform {
namespace {

constexpr int kRate = 48000;

class WebRtcDenoiser final : public Denoiser {
  public:
    explicit WebRtcDenoiser(webrtc::AudioProcessing* processing) : processing_(processing) {}
    void process(std::span<float, kDenoiseFrame> frame) override {
        float* channels[] = {frame.data()};
        const webrtc::StreamConfig config(kRate, 1);
        // Source and destination are the same one-channel array, so the result overwrites the
        // frame; 480 samples at 48000 Hz make the 10 ms ProcessStream takes per call.
        processing_->ProcessStream(channels, config, config, channels);
    }

  private:
    std::unique_ptr<webrtc::AudioProcessing> processing_;
};

}  // namespace

std::unique_ptr<Denoiser> make_webrtc_denoiser() {
    std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create());
    if (!processing) return nullptr;
    // Both calls return 0 on success; otherwise the early return frees the processor.
    if (processing->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate) != 0 ||
        processing->noise_suppression()->Enable(true) != 0) {
        return nullptr;
    }
    return std::make_unique<WebRtcDenoiser>(processing.release());
}

}  // namespace mt::platform
