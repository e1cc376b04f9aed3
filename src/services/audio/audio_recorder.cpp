/*
 * Records one input device into a shared buffer of mono floats, with a thread per recorder that
 * owns the device's stream. AudioRecorder::open picks the device and configuration, starts the
 * thread and waits for its first reply. Later calls queue commands, which the thread runs in
 * order; start also waits for an answer, pause does not. Audio takes a separate path: the callback
 * from make_input_callback converts samples and appends them under the buffer's lock, sharing the
 * paused flag and the last-audio time with the recorder. A closed command channel also ends the
 * thread.
 */
#include "services/audio/audio_recorder.h"

#include "base/logging.h"
#include "platform/clock.h"
#include "platform/posix/thread_start.h"
#include "services/audio/input_devices.h"

#include <chrono>
#include <cstring>
#include <type_traits>

namespace mt::services::audio {
namespace {

using platform::SampleFormat;

constexpr std::string_view kAudioRecorderLogTarget = "marrowtindle_lib::services::audio_capture";
// Noise suppression in audio_preparation.h works at 48 kHz only, so capturing at this rate keeps
// it available.
constexpr std::uint32_t kPreferredRate = 48000;
constexpr std::string_view kClosedChannel = "sending on a closed channel";

// ---- the ten conversions: powers of two, so each scaling is exact before the rounding ----

template <SampleFormat F>
struct Sample;
// Each specialisation names the type a format's raw bytes are read as; a format without one does
// not compile in on_input_samples.
template <> struct Sample<SampleFormat::I8> { using T = std::int8_t; };
template <> struct Sample<SampleFormat::I16> { using T = std::int16_t; };
template <> struct Sample<SampleFormat::I32> { using T = std::int32_t; };
template <> struct Sample<SampleFormat::I64> { using T = std::int64_t; };
template <> struct Sample<SampleFormat::U8> { using T = std::uint8_t; };
template <> struct Sample<SampleFormat::U16> { using T = std::uint16_t; };
template <> struct Sample<SampleFormat::U32> { using T = std::uint32_t; };
template <> struct Sample<SampleFormat::U64> { using T = std::uint64_t; };
template <> struct Sample<SampleFormat::F32> { using T = float; };
template <> struct Sample<SampleFormat::F64> { using T = double; };

// Divides integers by half their range, shifting unsigned ones first so that their midpoint
// becomes silence. An I8 of -128 gives -1.0 and 127 gives 0.9921875; a U8 of 128 gives 0. The
// largest I32 rounds to exactly 1.0 as a float. Floating-point samples are not clamped, so values
// beyond 1 pass through.
template <class T>
float convert(T x) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<float>(x);
    } else {
        // The bits below the top one: 7 for 8-bit types makes half 128, and 15 for 16-bit types
        // makes it 32768.
        constexpr int bits = sizeof(T) * 8 - 1;
        // 64-bit values keep their digits through the offset in long double.
        using Wide = std::conditional_t<sizeof(T) == 8, long double, double>;
        constexpr Wide half = static_cast<Wide>(1ull << bits);
        if constexpr (std::is_signed_v<T>) {
            return static_cast<float>(static_cast<Wide>(x) / half);
        } else {
            return static_cast<float>((static_cast<Wide>(x) - half) / half);
        }
    }
}

// One callback: the flag first (its lock released again), the pause before and under the
// buffer's lock, so a pause set while this callback waited for the lock still drops its audio.
template <SampleFormat F>
void on_input_samples(const CaptureTarget& target, std::uint16_t channels, const void* data,
                      std::size_t count) {
    using T = typename Sample<F>::T;
    if (!target.recording->get()) return;
    if (target.paused->load()) return;
    auto buffer = target.buffer->lock();
    if (target.paused->load()) return;
    const T* in = static_cast<const T*>(data);
    // A channel count of 0 also goes this way, which keeps the division by channels below from
    // dividing by zero.
    if (channels <= 1) {
        if constexpr (F == SampleFormat::F32) {
            buffer->insert(buffer->end(), in, in + count);
        } else {
            const std::size_t at = buffer->size();
            buffer->resize(at + count);
            float* out = buffer->data() + at;
            for (std::size_t i = 0; i < count; ++i) out[i] = convert(in[i]);
        }
    } else {
        // Room for the whole callback at once (the buffer grows geometrically).
        const std::size_t frames = (count + channels - 1) / channels;
        const std::size_t at = buffer->size();
        buffer->resize(at + frames);
        float* out = buffer->data() + at;
        for (std::size_t start = 0; start < count; start += channels) {
            // A trailing partial frame is averaged over the samples it has: 5 stereo samples make
            // (5 + 1) / 2 = 3 frames, the last of size 1.
            const std::size_t size = std::min<std::size_t>(channels, count - start);
            // Averaging rather than summing keeps the mix within the range of its inputs: 0.5 and
            // -0.1 give 0.2.
            float sum = 0;
            for (std::size_t c = 0; c < size; ++c) sum += convert(in[start + c]);
            *out++ = sum / static_cast<float>(size);
        }
    }
    // Dropped callbacks return before this point, so the time stands still while the recorder is
    // paused or the flag is false.
    target.last_audio_ms->store(platform::unix_milliseconds(*target.clock));
}

// An error reported here only reaches the log: the capture thread goes on waiting for commands,
// and callers of start or pause are not told.
void on_stream_error(std::string_view message) {
    log::error(kAudioRecorderLogTarget, "Audio stream error: {}", message);
}

// Moved whole into the capture thread, which then holds the device and its ends of both channels
// until it finishes.
struct CaptureThreadArgs {
    Channel<CaptureReply>::Sender open_reply;
    Channel<CaptureCommand>::Receiver commands;
    std::shared_ptr<platform::InputDevice> device;
    platform::StreamConfig config;
    CaptureTarget target;
};

// Builds, plays, pauses and releases the stream on this one thread. The open reply is sent once,
// before the command loop, because open blocks on it.
void capture_thread_main(CaptureThreadArgs args) {
    auto built = args.device->build_input_stream(
        args.config, make_input_callback(args.target, args.config), on_stream_error);
    if (!built) {
        log::error(kAudioRecorderLogTarget, "Failed to build stream: {}", built.error());
        args.open_reply.send(std::unexpected(built.error()));
        return;
    }
    std::unique_ptr<platform::AudioStream> stream = std::move(*built);
    args.open_reply.send({});
    log::info(kAudioRecorderLogTarget, "Audio capture thread started");

    while (true) {
        // Commands queued before the sender closed are still run, since receive answers none only
        // when the queue is empty.
        auto command = args.commands.receive();
        if (!command) {
            log::info(kAudioRecorderLogTarget, "Audio command channel closed");
            break;
        }
        if (command->kind == CaptureCommand::Kind::Shutdown) {
            log::info(kAudioRecorderLogTarget, "Audio capture thread shutting down");
            break;
        }
        // Pause carries no reply, so a failure is logged and the loop goes on.
        if (command->kind == CaptureCommand::Kind::Pause) {
            if (auto paused = stream->pause()) {
                log::info(kAudioRecorderLogTarget, "Audio stream paused");
            } else {
                log::error(kAudioRecorderLogTarget, "Failed to pause stream: {}", paused.error());
            }
            continue;
        }
        // Only Start is left here. A failed play is answered without ending the thread, so the
        // caller may call start again.
        if (auto played = stream->play(); !played) {
            log::error(kAudioRecorderLogTarget, "Failed to start stream: {}", played.error());
            command->reply.send(std::unexpected(played.error()));
            continue;
        }
        log::info(kAudioRecorderLogTarget, "Audio stream started");
        if (!command->reply.send({})) {
            log::warn(kAudioRecorderLogTarget,
                      "Audio stream started after the caller timed out; pausing it");
            (void)stream->pause();
        }
    }
    // The stream goes while args still holds the device and the callback's target.
    stream.reset();
}

// Sets `missing` only when a non-empty name matches no device. A failed lookup is returned as an
// error instead of falling back to the default.
std::expected<std::shared_ptr<platform::InputDevice>, AudioError> choose_device(
    platform::AudioCapture& capture, const std::optional<std::string>& name,
    std::optional<std::string>& missing) {
    if (name && !name->empty()) {
        auto found = find_input_device(capture, *name);
        if (!found) return std::unexpected(AudioError::device_config(found.error()));
        if (*found) {
            log::info(kAudioRecorderLogTarget, "Found requested audio device");
            return *found;
        }
        log::warn(kAudioRecorderLogTarget,
                  "Selected input device not found, using the system default");
        missing = *name;
    }
    auto device = capture.default_input_device();
    if (!device) return std::unexpected(AudioError::no_input_device());
    return device;
}

}  // namespace

// Turns the run-time format into one on_input_samples instantiation, so the format is not tested
// per sample. The callback holds its own copy of the target, whose shared pointers keep the buffer
// and flags alive; the clock is a plain pointer and must outlive the stream.
platform::InputCallback make_input_callback(CaptureTarget target,
                                            const platform::StreamConfig& config) {
    const std::uint16_t channels = config.channels;
    auto bind = [&]<SampleFormat F>() -> platform::InputCallback {
        return [target, channels](const void* data, std::size_t count) {
            on_input_samples<F>(target, channels, data, count);
        };
    };
    switch (config.format) {
        case SampleFormat::I8: return bind.template operator()<SampleFormat::I8>();
        case SampleFormat::I16: return bind.template operator()<SampleFormat::I16>();
        case SampleFormat::I32: return bind.template operator()<SampleFormat::I32>();
        case SampleFormat::I64: return bind.template operator()<SampleFormat::I64>();
        case SampleFormat::U8: return bind.template operator()<SampleFormat::U8>();
        case SampleFormat::U16: return bind.template operator()<SampleFormat::U16>();
        case SampleFormat::U32: return bind.template operator()<SampleFormat::U32>();
        case SampleFormat::U64: return bind.template operator()<SampleFormat::U64>();
        case SampleFormat::F32: return bind.template operator()<SampleFormat::F32>();
        case SampleFormat::F64: return bind.template operator()<SampleFormat::F64>();
    }
    // Reached only for a value outside the listed formats, which is then read as F32.
    return bind.template operator()<SampleFormat::F32>();
}

// Takes the first match in the device's own order: a range of 44100 to 96000 Hz fits, one of 8000
// to 44100 Hz does not. When the ranges cannot be read, the default is used as well, and it may
// have any rate or sample format.
std::expected<platform::StreamConfig, AudioError> choose_capture_config(
    const platform::InputDevice& device) {
    if (auto ranges = device.input_ranges()) {
        for (const auto& range : *ranges) {
            if (range.format == SampleFormat::F32 && range.channels <= 2 &&
                range.min_rate <= kPreferredRate && range.max_rate >= kPreferredRate) {
                log::info(kAudioRecorderLogTarget, "Using preferred 48kHz capture config");
                return platform::StreamConfig{range.channels, kPreferredRate, SampleFormat::F32};
            }
        }
        log::info(kAudioRecorderLogTarget, "48kHz not available, using device default");
    }
    auto config = device.default_input_config();
    if (!config) return std::unexpected(AudioError::device_config(config.error()));
    return *config;
}

std::expected<std::unique_ptr<AudioRecorder>, AudioError> AudioRecorder::open(
    RecorderServices services, std::shared_ptr<TakeBuffer> buffer,
    std::shared_ptr<RecordingFlag> recording, std::optional<std::string> device_name) {
    auto recorder = std::make_unique<AudioRecorder>(Key{});
    auto device = choose_device(services.capture, device_name, recorder->missing_device);
    if (!device) return std::unexpected(device.error());
    // Kept even when the device was not found: a missing name then stands in both requested_device
    // and missing_device, while device_name holds the default's name.
    if (device_name && !device_name->empty()) recorder->requested_device = device_name;
    recorder->device_name = (*device)->name().value_or("");

    auto config = choose_capture_config(**device);
    if (!config) return std::unexpected(config.error());
    log::info(kAudioRecorderLogTarget, "Audio device: {}, {} Hz, {} ch, {}", recorder->device_name,
              config->sample_rate, config->channels, platform::sample_format_name(config->format));
    recorder->sample_rate = config->sample_rate;
    recorder->channels = config->channels;

    auto [command_sender, command_receiver] = Channel<CaptureCommand>::make();
    auto [reply_sender, reply_receiver] = Channel<CaptureReply>::make();
    recorder->commands_ = std::move(command_sender);
    // The callbacks get these same two atomics, so later code must change their values and not
    // replace the recorder's pointers.
    CaptureThreadArgs args{std::move(reply_sender), std::move(command_receiver), *device, *config,
                           CaptureTarget{std::move(buffer), std::move(recording),
                                         recorder->paused, recorder->last_audio_ms,
                                         &services.clock}};
    std::thread thread = platform::start_thread(
        [args = std::move(args)]() mutable { capture_thread_main(std::move(args)); });

    auto reply = reply_receiver.receive_within(services.tasks, kOpenLimit);
    if (auto* answer = std::get_if<CaptureReply>(&reply)) {
        // A failed build is the thread's last act, so this join is short. Each way out must join,
        // detach or hand over the thread, because destroying a joinable std::thread terminates the
        // program.
        if (!*answer) {
            thread.join();
            return std::unexpected(AudioError::stream(answer->error()));
        }
        recorder->capture_thread_ = std::move(thread);
        return recorder;
    }
    // The thread ends by itself once it finds the command channel closed.
    thread.detach();
    // Returning destroys the recorder and with it the command sender, which is what ends the
    // detached thread.
    return std::unexpected(AudioError::stream("the input device did not open in time"));
}

AudioRecorder::~AudioRecorder() {
    // A recorder whose opening failed has no thread to stop: a thread left running after a
    // time-out ends when it finds the command channel closed.
    if (!capture_thread_.joinable()) return;
    (void)commands_.send({CaptureCommand::Kind::Shutdown, {}});
    // Shutdown waits behind commands already queued, so this can last as long as the stream calls
    // they make.
    capture_thread_.join();
}

// Sends Start with a reply channel of its own, so a late answer cannot be mistaken for that of a
// later call. On a time-out the order matters: the receiver is dropped first, then Pause is sent.
// An answer sent after the drop fails and the thread pauses the stream; one queued just before it
// is covered by the Pause command.
std::expected<void, AudioError> AudioRecorder::start(base::TaskScheduler& tasks) {
    auto [reply_sender, reply_receiver] = Channel<CaptureReply>::make();
    if (!commands_.send({CaptureCommand::Kind::Start, std::move(reply_sender)})) {
        return std::unexpected(AudioError::channel(std::string(kClosedChannel)));
    }
    auto reply = reply_receiver.receive_within(tasks, kStartLimit);
    if (auto* answer = std::get_if<CaptureReply>(&reply)) {
        if (!*answer) return std::unexpected(AudioError::stream(answer->error()));
        return {};
    }
    // The thread ended with this command unanswered, and destroying the command closed its reply
    // sender.
    if (std::holds_alternative<ChannelClosed>(reply)) {
        return std::unexpected(AudioError::channel("audio capture thread stopped"));
    }
    // Dropping the receiver makes a late answer fail, and the capture thread pauses again.
    { auto gone = std::move(reply_receiver); }
    (void)commands_.send({CaptureCommand::Kind::Pause, {}});
    return std::unexpected(AudioError::stream("the microphone did not start in time"));
}

// Success means the command was queued, not that the stream has stopped. The `paused` flag is
// separate: it drops audio at once but leaves the stream playing.
std::expected<void, AudioError> AudioRecorder::pause() {
    if (!commands_.send({CaptureCommand::Kind::Pause, {}})) {
        return std::unexpected(AudioError::channel(std::string(kClosedChannel)));
    }
    return {};
}

}  // namespace mt::services::audio
