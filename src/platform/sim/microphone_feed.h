#pragma once
// A sound file played into the simulated microphone as a live source: each time a stream on the
// microphone starts, it hears the file from its beginning in real time, converted to the
// stream's rate and channel count, then silence, or the file again when looping.

#include "platform/sim/audio_devices.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mt::platform::sim {

struct MicrophoneClip {
    std::vector<float> samples;  // interleaved
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Any WAV file libsndfile reads, as floats; an error says why it cannot be played.
std::expected<MicrophoneClip, std::string> read_microphone_clip(const std::filesystem::path& file);

// The samples a stream of `rate` and `channels` hears from frame `from` on, `count` frames,
// linearly interpolated between the clip's frames; a channel beyond the clip's repeats its last.
void clip_frames(const MicrophoneClip& clip, bool loop, std::uint32_t rate, std::uint16_t channels,
                 std::uint64_t from, std::size_t count, std::vector<float>& out);

class MicrophoneFeed {
  public:
    MicrophoneFeed(std::shared_ptr<SimMicrophone> microphone,
                   std::shared_ptr<const MicrophoneClip> clip, bool loop);
    ~MicrophoneFeed();  // stops the feeding thread
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

  private:
    void run(std::stop_token stop);

    std::shared_ptr<SimMicrophone> microphone_;
    std::shared_ptr<const MicrophoneClip> clip_;
    bool loop_;
    std::jthread thread_;
};

}  // namespace mt::platform::sim
