#pragma once
// Microphones and speakers: the input devices with the configurations they support, the
// system's default input and output, and streams that hand over or ask for interleaved samples
// through callbacks. A stream is played, paused and released on the thread that built it; its
// callbacks run on the audio layer's own thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform {

// In the order the audio layer numbers them.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
inline constexpr std::size_t kSampleFormatCount = 10;

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);
// Bytes of one sample.
std::size_t sample_format_size(SampleFormat format);

struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// A device's supported input configurations of one channel count and format.
struct ConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// Input: `samples` interleaved samples of the stream's format. Output: fill `samples`.
using InputCallback = std::function<void(const void* data, std::size_t samples)>;
using OutputCallback = std::function<void(void* data, std::size_t samples)>;
using StreamErrorCallback = std::function<void(std::string_view message)>;

using AudioResult = std::expected<void, std::string>;

// Built silent. Released when destroyed.
class AudioStream {
  public:
    virtual ~AudioStream() = default;
    virtual AudioResult play() = 0;
    virtual AudioResult pause() = 0;
};

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual std::expected<std::string, std::string> name() const = 0;
    virtual std::expected<std::vector<ConfigRange>, std::string> input_ranges() const = 0;
    virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(
        const StreamConfig& config, InputCallback on_data, StreamErrorCallback on_error) = 0;
};

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    virtual std::expected<std::string, std::string> name() const = 0;
    virtual std::expected<StreamConfig, std::string> default_output_config() const = 0;
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
        const StreamConfig& config, OutputCallback on_data, StreamErrorCallback on_error) = 0;
};

class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
    // The audio layer's name for its host ("PortAudio", "Simulated").
    virtual std::string host_name() const = 0;
    // The devices that report at least one input configuration, in the layer's order.
    virtual std::expected<std::vector<std::shared_ptr<InputDevice>>, std::string>
    input_devices() = 0;
    // None when the system has no default input.
    virtual std::shared_ptr<InputDevice> default_input_device() = 0;
};

class AudioPlayback {
  public:
    virtual ~AudioPlayback() = default;
    // None when the system has no default output.
    virtual std::shared_ptr<OutputDevice> default_output_device() = 0;
};

}  // namespace mt::platform
