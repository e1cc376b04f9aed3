#pragma once
// The hands-free listener ("wake-listener"): every 30 ms it takes what its microphone heard,
// watches that the microphone still delivers, keeps quiet while the workstation is locked, a
// take is being finished or a command was just accepted, and otherwise cuts the audio into
// utterances, decodes the short ones and acts on a recognised control phrase.

#include "base/task_scheduler.h"
#include "platform/audio_devices.h"
#include "platform/clock.h"
#include "services/wake_listener/command_phrases.h"
#include "services/wake_listener/wake_decoder.h"
#include "services/wake_listener/wake_microphone.h"
#include "services/wake_listener/wake_pipeline.h"
#include "services/wake_listener/wake_take_links.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mt::services::wake_listener {

inline constexpr std::chrono::milliseconds kWakePoll{30};
inline constexpr std::chrono::seconds kNoAudioLimit{3};
inline constexpr std::chrono::seconds kDeviceCheckInterval{3};
inline constexpr std::chrono::milliseconds kQuietAfterCommand{1500};
inline constexpr std::size_t kPaddedSamples = 17600;  // 1.1 s
inline constexpr std::size_t kPadBelowSamples = 16000;

// Written by the listener only; read by the status command and the starter.
struct WakeListenerStatus {
    std::atomic<bool> on_default_microphone = false;
    std::atomic<bool> no_audio = false;
};

// What the listener needs of the program. The scheduler tells the time and sleeps; the audio
// layer and the clock outlive every listener.
struct WakeListenerLinks {
    std::shared_ptr<base::TaskScheduler> tasks;
    platform::AudioCapture* capture = nullptr;
    const platform::Clock* clock = nullptr;
    WakeAudioSeams seams;
    WakeTakeLinks take;

    audio::RecorderServices recorder_services() const { return {*capture, *clock, *tasks}; }
};

struct WakeListenerInputs {
    std::shared_ptr<WakeMicrophoneSlot> slot;
    std::uint32_t capture_rate = 16000;
    std::optional<std::string> chosen_microphone;  // none: the system default
    std::unique_ptr<WakeDecoder> decoder;
    std::shared_ptr<const std::atomic<bool>> stop;
    std::shared_ptr<WakeListenerStatus> status;
};

// The audio handed to the decoder: the segment, padded with zeros to 1.1 s when shorter than 1 s.
void fill_decode_audio(std::span<const float> segment, std::vector<float>& audio);

class WakeListener {
  public:
    WakeListener(WakeListenerLinks links, WakeListenerInputs inputs);

    // One poll (everything after its sleep); false when the listener is to end.
    bool poll();
    // Sleeps and polls until the stop flag is set, then closes the microphone.
    void run();

  private:
    struct Heard {
        WakeCommand command;
        std::chrono::duration<double> since_phrase_start;
    };

    void reopen_microphone();
    std::optional<WakeCommand> decode_and_match(std::span<const float> segment);
    bool command_step(const Heard& heard, std::chrono::steady_clock::time_point t0);
    TakeState take_state() const;

    WakeListenerLinks links_;
    WakeListenerInputs in_;
    WakePipeline pipeline_;
    std::vector<float> batch_;
    std::vector<float> decode_audio_;
    std::chrono::steady_clock::time_point last_audio_;
    std::chrono::steady_clock::time_point last_device_check_;
    std::chrono::steady_clock::time_point last_command_;
    bool locked_at_previous_poll_ = false;
};

}  // namespace mt::services::wake_listener
