#pragma once
// Simulated microphones and speakers. A microphone has scripted configuration ranges and hands
// whatever a test gives it (sample buffers, WAV files) to every playing stream built on it, so
// two recorders on one microphone hear the same audio. Faults are scripted: unreadable name,
// ranges or configuration, a stream that cannot be built or played, and a build or play that
// does not answer until the test lets it. A speaker records every frame its streams give while
// they play, measured on the clock it was given.

#include "platform/audio_devices.h"
#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

namespace mt::platform::sim {

// Converts floats in [-1, 1] to interleaved samples of `format` (bytes appended to `out`).
void encode_samples(std::span<const float> samples, SampleFormat format,
                    std::vector<std::uint8_t>& out);

struct SimDeviceFaults {
    std::optional<std::string> name_error;
    std::optional<std::string> ranges_error;
    std::optional<std::string> config_error;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    // The build or the play waits until release_held().
    bool hold_build = false;
    bool hold_play = false;
};

class SimMicrophone final : public InputDevice {
  public:
    SimMicrophone(std::string name, std::vector<ConfigRange> ranges, StreamConfig default_config);

    std::expected<std::string, std::string> name() const override;
    std::expected<std::vector<ConfigRange>, std::string> input_ranges() const override;
    std::expected<StreamConfig, std::string> default_input_config() const override;
    std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(
        const StreamConfig& config, InputCallback on_data, StreamErrorCallback on_error) override;

    void set_faults(SimDeviceFaults faults);
    // Lets every held build or play go on, and holds no more.
    void release_held();
    // Waits (real time, at most `limit`) until a build or play is held.
    bool wait_for_held(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Floats encoded to the format of the `index`th stream built, when it plays.
    void deliver_floats_to(std::size_t index, std::span<const float> interleaved);
    // Hands raw interleaved samples (of the streams' format) to every playing stream, on the
    // calling thread, which stands for the audio layer's stream thread.
    void deliver(const void* data, std::size_t samples);
    // Floats encoded to each playing stream's format.
    void deliver_floats(std::span<const float> interleaved);
    // A WAV file's samples (as floats, interleaved) in blocks of `frames` frames.
    std::expected<void, std::string> deliver_wav(const std::filesystem::path& file,
                                                 std::size_t frames = 480);
    // The error callback of every stream.
    void report_stream_error(std::string_view message);

    // Waits (at most `limit`) until a delivery is under way on some thread.
    bool wait_for_delivery(std::chrono::milliseconds limit = std::chrono::seconds(10));

    struct StreamState {
        StreamConfig config;
        InputCallback on_data;
        StreamErrorCallback on_error;
        bool playing = false;
        bool released = false;
        int plays = 0;
        int pauses = 0;
    };
    // Snapshots of the streams built so far, released ones included.
    std::vector<StreamState> streams() const;
    // Waits (real time, at most `limit`) until `holds` is true of the streams built so far.
    bool wait_for_streams(std::function<bool(const std::vector<StreamState>&)> holds,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    class Stream;
    std::expected<void, std::string> hold_while(bool SimDeviceFaults::* hold,
                                                std::unique_lock<std::mutex>& lock);

    std::string name_;
    std::vector<ConfigRange> ranges_;
    StreamConfig default_config_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    SimDeviceFaults faults_;
    int held_ = 0;
    int delivering_ = 0;
    std::vector<std::shared_ptr<StreamState>> streams_;
};

struct MicrophoneClip;
class MicrophoneFeed;

class SimAudioCapture final : public AudioCapture {
  public:
    SimAudioCapture();
    ~SimAudioCapture() override;

    std::string host_name() const override { return "Simulated"; }
    std::expected<std::vector<std::shared_ptr<InputDevice>>, std::string> input_devices() override;
    std::shared_ptr<InputDevice> default_input_device() override;

    // Adds a microphone at the end of the list; the first one added is the default.
    std::shared_ptr<SimMicrophone> add_microphone(std::string name, std::vector<ConfigRange> ranges,
                                                  StreamConfig default_config);
    // A microphone with two-channel F32 input from 8 kHz to 96 kHz, default 48 kHz.
    std::shared_ptr<SimMicrophone> add_microphone(std::string name);
    // None: no default input; an index into the list otherwise.
    void set_default(std::optional<std::size_t> index);
    void set_enumeration_error(std::optional<std::string> error);
    void remove_all();
    // The default microphone hears `clip` in real time from each start of a stream on it.
    void feed_default_microphone(std::shared_ptr<const MicrophoneClip> clip, bool loop);

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimMicrophone>> microphones_;
    std::optional<std::size_t> default_ = 0;
    std::optional<std::string> enumeration_error_;
    std::unique_ptr<MicrophoneFeed> feed_;  // declared last: its thread uses the microphones
};

class SimSpeaker final : public OutputDevice {
  public:
    SimSpeaker(std::string name, StreamConfig config, const Clock& clock);

    std::expected<std::string, std::string> name() const override { return name_; }
    std::expected<StreamConfig, std::string> default_output_config() const override;
    std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
        const StreamConfig& config, OutputCallback on_data, StreamErrorCallback on_error) override;

    void set_faults(SimDeviceFaults faults);

    // What one stream played: its configuration and every byte it gave, from play to release.
    struct Recording {
        StreamConfig config;
        std::vector<std::uint8_t> bytes;
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point ended;
    };
    std::vector<Recording> recordings() const;

  private:
    class Stream;
    void finish(Recording recording);

    std::string name_;
    StreamConfig config_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    SimDeviceFaults faults_;
    std::vector<Recording> recordings_;
};

class SimAudioPlayback final : public AudioPlayback {
  public:
    explicit SimAudioPlayback(const Clock& clock) : clock_(clock) {}
    std::shared_ptr<OutputDevice> default_output_device() override;

    // Replaces the default speaker; none: no output device.
    std::shared_ptr<SimSpeaker> set_speaker(std::optional<StreamConfig> config);

  private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<SimSpeaker> speaker_;
};

}  // namespace mt::platform::sim
