/*
 * Records and plays sound through PortAudio. The capture and playback objects hand out devices,
 * which are just PortAudio indexes; a device opens streams, and a stream owns both the PortAudio
 * handle and the callbacks PortAudio calls into. The library starts on first use, shared by both
 * sides, after the ALSA and JACK message hooks are in place. Streams are returned stopped and
 * deliver or request samples once played. Errors come back as text or as a null device.
 */
#include "platform/linux/media/portaudio_devices.h"

#include "base/logging.h"

#include <algorithm>
#include <atomic>
#include <alsa/error.h>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <portaudio.h>
#include <string_view>

namespace mt::platform::linux_impl {
namespace {

constexpr std::string_view kPortaudioDevicesLogTarget = "marrowtindle_lib::platform::audio";
// The single rate tried when input devices are probed, so each range reported by input_ranges
// starts and ends at 48000.
constexpr double kProbeRate = 48000.0;

// Replaces ALSA's printing to stderr. Messages over 511 characters are cut by vsnprintf, which
// still terminates them, and null names become empty text.
void alsa_message(const char* file, int line, const char* function, int err, const char* format,
                  ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log::debug(kPortaudioDevicesLogTarget, "ALSA: {} ({}:{} {}, error {})", text, file ? file : "",
               line, function ? function : "", err);
}

void jack_message(const char* text) {
    log::debug(kPortaudioDevicesLogTarget, "JACK: {}", text ? text : "");
}

// The JACK library is loaded with PortAudio; its hooks are found at run time so that a build
// without JACK still links.
void silence_jack() {
    using Hook = void (*)(void (*)(const char*));
    // RTLD_NOLOAD yields a handle only if the library is already in the process and does not load
    // it. Without a handle, the hooks are looked for among the global symbols, and a hook that is
    // not found is skipped.
    void* jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        void* symbol = jack ? dlsym(jack, name) : dlsym(RTLD_DEFAULT, name);
        if (symbol) reinterpret_cast<Hook>(symbol)(jack_message);
    }
    // A successful dlopen adds a reference even with RTLD_NOLOAD, so it is given back here.
    if (jack) dlclose(jack);
}

// PortAudio is initialised once for the process and never terminated: streams may be open until
// the process ends.
bool portaudio_ready() {
    // A function-local static is initialised once even when several threads arrive together. A
    // failure is remembered as well: later calls return false without trying again.
    static const bool ready = [] {
        // PortAudio's JACK client starts no missing server; the variable the program's start
        // sets keeps any other from it (platform/posix/library_environment.h).
        snd_lib_error_set_handler(alsa_message);
        // The hooks go in before Pa_Initialize, because looking for devices is what makes ALSA and
        // JACK print.
        silence_jack();
        const PaError error = Pa_Initialize();
        if (error != paNoError) {
            log::warn(kPortaudioDevicesLogTarget, "PortAudio did not start: {}",
                      Pa_GetErrorText(error));
            return false;
        }
        return true;
    }();
    return ready;
}

// Defines which sample formats can be used at all: input_ranges skips the others and open_stream
// refuses them.
std::optional<PaSampleFormat> portaudio_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return paInt8;
        case SampleFormat::I16: return paInt16;
        case SampleFormat::I32: return paInt32;
        case SampleFormat::U8: return paUInt8;
        case SampleFormat::F32: return paFloat32;
        default: return std::nullopt;
    }
}

// An unknown host API counts as not ALSA.
bool is_alsa(const PaDeviceInfo& info) {
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info.hostApi);
    return host && host->type == paALSA;
}

// Filters the device list. ALSA also lists raw hardware and plug-in names, and of these just the
// two shared devices are kept; devices of other host APIs pass unfiltered.
bool offered(const PaDeviceInfo& info) {
    if (!is_alsa(info)) return true;
    const std::string_view name = info.name ? info.name : "";
    return name == "pulse" || name == "default";
}

PaStreamParameters parameters(PaDeviceIndex device, const PaDeviceInfo& info,
                              const StreamConfig& config, bool input) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = config.channels;
    // The fallback is not reached: both callers have already made sure that the format converts.
    p.sampleFormat = portaudio_format(config.format).value_or(paFloat32);
    // Asks for the device's own low latency for the direction in use; PortAudio treats it as a
    // suggestion.
    p.suggestedLatency = input ? info.defaultLowInputLatency : info.defaultLowOutputLatency;
    return p;
}

// What the audio callback needs, reached through the user pointer given to PortAudio. It lives on
// the heap so that its address holds while ownership moves from open_stream to the stream object.
struct Callbacks {
    InputCallback on_input;
    OutputCallback on_output;
    std::uint16_t channels = 1;
    std::size_t frame_bytes = 0;
    // False while a new input stream is stopped once at the sound server (see open_stream).
    std::atomic<bool> deliver_input{true};
};

// Called by PortAudio while a stream runs, outside the caller's control flow. PortAudio counts
// frames but the handlers count samples: 480 stereo frames are passed on as 960. Returning
// paContinue keeps the stream going until it is stopped from outside.
int stream_callback(const void* input, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto& c = *static_cast<Callbacks*>(user);
    const std::size_t samples = static_cast<std::size_t>(frames) * c.channels;
    // Relaxed order is enough, since the flag guards no other data: it just says whether to drop
    // the buffer.
    if (c.on_input && input && c.deliver_input.load(std::memory_order_relaxed))
        c.on_input(input, samples);
    if (c.on_output && output) c.on_output(output, samples);
    return paContinue;
}

// Owns an open PortAudio stream together with its callbacks. Pausing keeps the stream open, so
// play and pause can alternate.
class PortAudioStream final : public AudioStream {
  public:
    PortAudioStream(PaStream* stream, std::unique_ptr<Callbacks> callbacks)
        : stream_(stream), callbacks_(std::move(callbacks)) {}
    // The stream is closed in the destructor body, before the members are destroyed, so PortAudio
    // cannot call into freed callbacks.
    ~PortAudioStream() override {
        if (Pa_IsStreamActive(stream_) == 1) Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }
    AudioResult play() override {
        // Pa_IsStreamActive returns 1, 0 or a negative error, hence the comparison with 1. Playing
        // a stream that already runs counts as success, as does pausing one that does not.
        if (Pa_IsStreamActive(stream_) == 1) return {};
        const PaError error = Pa_StartStream(stream_);
        if (error != paNoError) return std::unexpected(std::string(Pa_GetErrorText(error)));
        return {};
    }
    AudioResult pause() override {
        if (Pa_IsStreamActive(stream_) != 1) return {};
        const PaError error = Pa_StopStream(stream_);
        if (error != paNoError) return std::unexpected(std::string(Pa_GetErrorText(error)));
        return {};
    }

  private:
    PaStream* stream_;
    std::unique_ptr<Callbacks> callbacks_;
};

std::string open_error_text(const PaDeviceInfo& info, PaError error) {
    // ALSA's shared devices are the sound server's: PortAudio's own text does not say that it
    // is the server that is missing.
    if (is_alsa(info)) {
        return std::string(
                   "the sound server did not open the device (is PulseAudio or PipeWire "
                   "running?): ") +
               Pa_GetErrorText(error);
    }
    return std::string(Pa_GetErrorText(error));
}

// Opens a stream in one direction and returns it stopped; the caller has to play it. The handler
// for the other direction is null, and stream_callback skips it.
std::expected<std::unique_ptr<AudioStream>, std::string> open_stream(
    PaDeviceIndex device, const StreamConfig& config, bool input, InputCallback on_input,
    OutputCallback on_output) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info) return std::unexpected(std::string("the device is gone"));
    if (!portaudio_format(config.format)) {
        return std::unexpected(std::string("sample format ") +
                               std::string(sample_format_name(config.format)) +
                               " is not supported");
    }
    auto callbacks = std::make_unique<Callbacks>();
    callbacks->on_input = std::move(on_input);
    callbacks->on_output = std::move(on_output);
    // At least 1, so that the sample count in stream_callback cannot become zero for a buffer that
    // holds frames.
    callbacks->channels = std::max<std::uint16_t>(config.channels, 1);
    const PaStreamParameters p = parameters(device, *info, config, input);
    PaStream* stream = nullptr;
    const PaError error = Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p,
                                        config.sample_rate, paFramesPerBufferUnspecified,
                                        paNoFlag, stream_callback, callbacks.get());
    // No stream exists on this path, so the callbacks can simply be freed on return.
    if (error != paNoError) return std::unexpected(open_error_text(*info, error));
    // An ALSA capture device is prepared by its opening, and the sound server's plug-in records
    // from then on: the stream would run, the microphone in use, until a first start and stop.
    // One start and stop at once leaves it stopped (corked) at the server until a take plays it.
    if (input && is_alsa(*info)) {
        // Set before the start, so that sound caught during this brief run does not reach the
        // caller's handler as if it had been recorded.
        callbacks->deliver_input = false;
        PaError stopped = Pa_StartStream(stream);
        if (stopped == paNoError) stopped = Pa_StopStream(stream);
        // Restored after the stop, when the callback no longer runs; otherwise a later play()
        // would deliver nothing.
        callbacks->deliver_input = true;
        if (stopped != paNoError) {
            // No PortAudioStream owns the handle yet, so it is closed by hand, and before the
            // callbacks are freed on return.
            Pa_CloseStream(stream);
            return std::unexpected(open_error_text(*info, stopped));
        }
    }
    return std::make_unique<PortAudioStream>(stream, std::move(callbacks));
}

// A device is just its PortAudio index, and details are looked up on each call. Indexes stay valid
// because the library is not terminated while the process runs. One class serves both directions,
// and the methods check the channel counts they need.
class PortAudioDevice final : public InputDevice, public OutputDevice {
  public:
    explicit PortAudioDevice(PaDeviceIndex index) : index_(index) {}

    std::expected<std::string, std::string> name() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info || !info->name) return std::unexpected(std::string("the device is gone"));
        return std::string(info->name);
    }

    // Finds usable settings by asking PortAudio about each convertible format with one and two
    // channels at kProbeRate. A stereo device that takes I16 and F32 in both layouts yields four
    // ranges; one that takes nothing yields an empty list, not an error.
    std::expected<std::vector<ConfigRange>, std::string> input_ranges() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) return std::unexpected(std::string("the device is gone"));
        std::vector<ConfigRange> ranges;
        for (std::size_t f = 0; f < kSampleFormatCount; ++f) {
            // Relies on the enumerators being numbered from 0 without gaps up to
            // kSampleFormatCount.
            const auto format = static_cast<SampleFormat>(f);
            if (!portaudio_format(format)) continue;
            for (std::uint16_t channels = 1; channels <= 2; ++channels) {
                // Asking for more channels than the device has is bound to fail, so a mono device
                // is probed with one channel.
                if (channels > info->maxInputChannels) break;
                const StreamConfig probe{channels, static_cast<std::uint32_t>(kProbeRate), format};
                const PaStreamParameters p = parameters(index_, *info, probe, true);
                if (Pa_IsFormatSupported(&p, nullptr, kProbeRate) == paFormatIsSupported) {
                    ranges.push_back({channels, probe.sample_rate, probe.sample_rate, format});
                }
            }
        }
        return ranges;
    }

    // Takes the device's own rate, unlike input_ranges, and at most two channels: an eight-channel
    // interface gives 2. The result is not probed, so opening a stream with it can still fail.
    std::expected<StreamConfig, std::string> default_input_config() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info || info->maxInputChannels < 1) {
            return std::unexpected(std::string("the device has no input"));
        }
        return StreamConfig{static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2)),
                            static_cast<std::uint32_t>(info->defaultSampleRate),
                            SampleFormat::F32};
    }

    // Follows the same rule as the input side, and opening is likewise where an unsuitable setting
    // shows.
    std::expected<StreamConfig, std::string> default_output_config() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info || info->maxOutputChannels < 1) {
            return std::unexpected(std::string("the device has no output"));
        }
        return StreamConfig{static_cast<std::uint16_t>(std::min(info->maxOutputChannels, 2)),
                            static_cast<std::uint32_t>(info->defaultSampleRate),
                            SampleFormat::F32};
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(
        const StreamConfig& config, InputCallback on_data, StreamErrorCallback) override {
        return open_stream(index_, config, true, std::move(on_data), nullptr);
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
        const StreamConfig& config, OutputCallback on_data, StreamErrorCallback) override {
        return open_stream(index_, config, false, nullptr, std::move(on_data));
    }

  private:
    PaDeviceIndex index_;
};

class PortAudioCapture final : public AudioCapture {
  public:
    std::string host_name() const override {
        if (!portaudio_ready()) return "PortAudio";
        // Without a default host API the index is a negative error, for which PortAudio gives no
        // info, and the plain name is returned.
        const PaHostApiInfo* host = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
        return host && host->name ? std::string("PortAudio ") + host->name : "PortAudio";
    }

    std::expected<std::vector<std::shared_ptr<InputDevice>>, std::string> input_devices()
        override {
        if (!portaudio_ready()) return std::unexpected(std::string("PortAudio did not start"));
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PaError code, so it can be turned into text directly.
        if (count < 0) return std::unexpected(std::string(Pa_GetErrorText(count)));
        std::vector<std::shared_ptr<InputDevice>> devices;
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || info->maxInputChannels < 1 || !offered(*info)) continue;
            auto device = std::make_shared<PortAudioDevice>(i);
            // Probing here hides devices that are listed but accept none of the tried settings. It
            // makes listing slower than reading names, as PortAudio may open the device for each
            // question.
            auto ranges = device->input_ranges();
            if (ranges && !ranges->empty()) devices.push_back(std::move(device));
        }
        return devices;
    }

    // The system's choice is returned as it is, without the name filter or the probing of
    // input_devices, so it may be a device missing from that list.
    std::shared_ptr<InputDevice> default_input_device() override {
        if (!portaudio_ready()) return nullptr;
        const PaDeviceIndex index = Pa_GetDefaultInputDevice();
        if (index == paNoDevice) return nullptr;
        return std::make_shared<PortAudioDevice>(index);
    }
};

class PortAudioPlayback final : public AudioPlayback {
  public:
    // Null means that PortAudio did not start or that there is no output device; the two are not
    // told apart here.
    std::shared_ptr<OutputDevice> default_output_device() override {
        if (!portaudio_ready()) return nullptr;
        const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
        if (index == paNoDevice) return nullptr;
        return std::make_shared<PortAudioDevice>(index);
    }
};

}  // namespace

// Creating the object does not touch PortAudio; the library starts with the first call that needs
// it.
std::unique_ptr<AudioCapture> make_portaudio_capture() {
    return std::make_unique<PortAudioCapture>();
}

std::unique_ptr<AudioPlayback> make_portaudio_playback() {
    return std::make_unique<PortAudioPlayback>();
}

}  // namespace mt::platform::linux_impl
