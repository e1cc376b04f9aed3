#include "platform/voice_activity.h"

#include <cstddef>

// The WebRTC audio-processing library exports its detector without installing a header for it.
extern "C" {
struct WebRtcVadInst;
typedef struct WebRtcVadInst VadInst;
VadInst* WebRtcVad_Create(void);
int WebRtcVad_Init(VadInst* handle);
int WebRtcVad_set_mode(VadInst* handle, int mode);
int WebRtcVad_Process(VadInst* handle, int fs, const std::int16_t* audio_frame,
                      std::size_t frame_length);
void WebRtcVad_Free(VadInst* handle);
}

namespace mt::platform {
namespace {

class WebRtcVad final : public Vad {
  public:
    WebRtcVad(VadInst* handle, int rate) : handle_(handle), rate_(rate) {}
    ~WebRtcVad() override { WebRtcVad_Free(handle_); }
    int classify(std::span<const std::int16_t> frame) override {
        return WebRtcVad_Process(handle_, rate_, frame.data(), frame.size());
    }

  private:
    VadInst* handle_;
    int rate_;
};

}  // namespace

std::unique_ptr<Vad> make_webrtc_vad(int mode, int sample_rate) {
    VadInst* handle = WebRtcVad_Create();
    if (!handle) return nullptr;
    // A fresh handle refuses its mode until it is initialised.
    if (WebRtcVad_Init(handle) != 0 || WebRtcVad_set_mode(handle, mode) != 0) {
        WebRtcVad_Free(handle);
        return nullptr;
    }
    return std::make_unique<WebRtcVad>(handle, sample_rate);
}

}  // namespace mt::platform
