#pragma once
// The microphone: an AudioRecorder opens one input device and runs a capture thread of its own
// that builds, plays, pauses and releases the device's stream. The stream's callbacks turn
// whatever the device delivers into mono 32-bit floats appended to the take buffer, while the
// recording flag is true and the recorder is not paused. The buffer and the flag belong to the
// caller (the takes' AppState cells, or the hands-free listener's own).

#include "base/guarded.h"
#include "base/task_scheduler.h"
#include "platform/audio_devices.h"
#include "platform/clock.h"
#include "services/audio/audio_error.h"
#include "services/audio/channel.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mt::services::audio {

using TakeBuffer = base::Guarded<std::vector<float>>;
using RecordingFlag = base::Guarded<bool>;
using CaptureReply = std::expected<void, std::string>;

struct CaptureCommand {
    enum class Kind { Start, Pause, Shutdown };
    Kind kind;
    Channel<CaptureReply>::Sender reply;  // Start only
};

// What a recorder needs of the program: the audio layer, the wall clock for the time of the
// last audio, and the scheduler whose clock measures the waits for the capture thread.
struct RecorderServices {
    platform::AudioCapture& capture;
    const platform::Clock& clock;
    base::TaskScheduler& tasks;
};

inline constexpr std::chrono::seconds kOpenLimit{10};
inline constexpr std::chrono::seconds kStartLimit{5};

class AudioRecorder {
  public:
    // Opens the named device (none or empty: the system default; a name no device has: the
    // default, noted in `missing_device`) and waits at most 10 s for its capture thread to
    // build the stream. The stream is built but not playing.
    static std::expected<std::unique_ptr<AudioRecorder>, AudioError> open(
        RecorderServices services, std::shared_ptr<TakeBuffer> buffer,
        std::shared_ptr<RecordingFlag> recording, std::optional<std::string> device_name);

    // Sends Shutdown and waits for the capture thread to end.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Plays the stream; waits at most 5 s on `tasks`' clock for the capture thread's answer
    // and pauses the stream again when the answer comes too late.
    std::expected<void, AudioError> start(base::TaskScheduler& tasks);
    // Sends Pause without waiting.
    std::expected<void, AudioError> pause();

    std::string device_name;  // empty when the layer cannot give it
    std::optional<std::string> missing_device;
    std::optional<std::string> requested_device;
    // While true the callbacks drop incoming audio.
    std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
    // Unix milliseconds of the last callback that appended audio; 0 before the first.
    std::shared_ptr<std::atomic<std::uint64_t>> last_audio_ms =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;

    // Only open() makes recorders.
    class Key {
        friend class AudioRecorder;
        Key() = default;
    };
    explicit AudioRecorder(Key) {}

  private:
    Channel<CaptureCommand>::Sender commands_;
    std::thread capture_thread_;
};

// The configuration a device is opened with: the first range offering F32 at 48 kHz with at
// most two channels, else the device's default.
std::expected<platform::StreamConfig, AudioError> choose_capture_config(
    const platform::InputDevice& device);

// What the input callbacks share with the recorder and the holder of the buffer.
struct CaptureTarget {
    std::shared_ptr<TakeBuffer> buffer;
    std::shared_ptr<RecordingFlag> recording;
    std::shared_ptr<std::atomic<bool>> paused;
    std::shared_ptr<std::atomic<std::uint64_t>> last_audio_ms;
    const platform::Clock* clock = nullptr;
};

// The input callback for a stream of `config`: appends mono floats to the target's buffer.
platform::InputCallback make_input_callback(CaptureTarget target,
                                            const platform::StreamConfig& config);

}  // namespace mt::services::audio
