#include "services/audio/recording_cues.h"

#include "base/float_text.h"
#include "base/logging.h"
#include "embedded/cue_start_wav.h"
#include "embedded/cue_stop_wav.h"
#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"
#include "services/audio/wav_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>
#include <thread>

namespace mt::services::audio {
namespace {

using platform::SampleFormat;
using namespace std::chrono_literals;

constexpr std::string_view kRecordingCuesLogTarget = "marrowtindle_lib::services::recording_cue";
constexpr auto kCueWait = 4s;
constexpr auto kRetry = 20ms;
constexpr auto kAfterSound = 60ms;
constexpr std::uint32_t kVoiceRate = 24000;

template <class T>
T silence_of() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return 32768;
    return T{};
}

std::int16_t to_i16(float x) {
    return static_cast<std::int16_t>(std::clamp(x * 32768.0f, -32768.0f, 32767.0f));
}

template <class T>
T convert_cue_sample(float x) {
    if constexpr (std::is_same_v<T, std::int16_t>) {
        return to_i16(x);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16(x)) ^ 0x8000u);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        if (std::isnan(x)) return 0;
        const double scaled = double(x) * 2147483648.0;
        return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
    } else {
        return static_cast<T>(x);
    }
}

struct CuePosition {
    std::shared_ptr<const std::vector<float>> samples;
    std::size_t position = 0;
    std::size_t channels = 1;
};

template <class T>
platform::OutputCallback cue_callback(std::shared_ptr<CuePosition> state) {
    return [state](void* data, std::size_t count) {
        T* out = static_cast<T*>(data);
        const auto& samples = *state->samples;
        const std::size_t channels = state->channels;
        for (std::size_t frame = 0; frame * channels < count; ++frame) {
            const T value = state->position < samples.size()
                                ? convert_cue_sample<T>(samples[state->position])
                                : silence_of<T>();
            for (std::size_t c = 0; c < channels && frame * channels + c < count; ++c) {
                out[frame * channels + c] = value;
            }
            ++state->position;
        }
    };
}

void on_cue_stream_error(std::string_view message) {
    log::warn(kRecordingCuesLogTarget, "[Cue] output stream error: {}", message);
}

// Steps 3 to 7 of playing: the device, the sound, the stream.
std::expected<void, std::string> play_on_default_output(const CueServices& services, CueKind kind,
                                                        std::uint8_t mode) {
    auto device = services.playback.default_output_device();
    if (!device) return std::unexpected(std::string("no output device"));
    auto config = device->default_output_config();
    if (!config) return std::unexpected(config.error());
    const std::uint32_t rate = config->sample_rate;
    if (rate == 0) return std::unexpected(std::string("the output device reports no sample rate"));

    std::vector<float> sound;
    if (mode == kCueBeep) {
        sound = beep_samples(kind, rate);
    } else {
        auto voice = voice_cue_samples(kind, rate);
        if (!voice) return std::unexpected(voice.error());
        sound = std::move(*voice);
    }
    const std::chrono::nanoseconds duration(std::uint64_t(sound.size()) * 1'000'000'000ull / rate);
    auto callback = make_cue_callback(std::make_shared<const std::vector<float>>(std::move(sound)),
                                      *config);
    if (!callback) return std::unexpected(callback.error());
    auto stream = device->build_output_stream(*config, std::move(*callback), on_cue_stream_error);
    if (!stream) return std::unexpected(stream.error());
    if (auto played = (*stream)->play(); !played) return std::unexpected(played.error());
    services.tasks.sleep_for(duration + kAfterSound);
    stream->reset();
    return {};
}

}  // namespace

std::string_view cue_kind_name(CueKind kind) { return kind == CueKind::Start ? "Start" : "Stop"; }

std::atomic<std::uint8_t>& recording_cue_mode() {
    static std::atomic<std::uint8_t> mode{kCueOff};
    return mode;
}

void set_recording_cue(std::string_view cue) {
    recording_cue_mode().store(cue == "voice" ? kCueVoice : cue == "beep" ? kCueBeep : kCueOff);
}

std::mutex& cue_lock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::uint64_t>& pending_stop_cues() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

std::vector<float> beep_samples(CueKind kind, std::uint32_t rate) {
    const std::size_t tone = static_cast<std::size_t>(std::floor(rate * 0.07));
    const std::size_t gap = static_cast<std::size_t>(std::floor(rate * 0.03));
    const std::size_t ramp = static_cast<std::size_t>(std::floor(rate * 0.01));
    const double low = 660, high = 990;
    const double first = kind == CueKind::Start ? low : high;
    const double second = kind == CueKind::Start ? high : low;
    std::vector<float> out;
    out.reserve(2 * tone + gap);
    auto add_tone = [&](double frequency) {
        for (std::size_t k = 0; k < tone; ++k) {
            const double edge = double(std::min(k, tone - 1 - k));
            const double fade = ramp > 0 ? std::min(edge / double(ramp), 1.0) : 1.0;
            const double phase = 2.0 * std::numbers::pi * frequency * double(k) / double(rate);
            out.push_back(static_cast<float>(0.2 * fade * std::sin(phase)));
        }
    };
    add_tone(first);
    out.insert(out.end(), gap, 0.0f);
    add_tone(second);
    return out;
}

std::vector<float> interpolate_linear(std::span<const float> source, std::uint32_t source_rate,
                                      std::uint32_t rate) {
    const std::size_t n = source.size();
    if (n == 0 || source_rate == 0) return {};
    const std::size_t count =
        static_cast<std::size_t>(std::uint64_t(rate) * n / source_rate);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double p = double(source_rate) * double(i) / double(rate);
        const std::size_t j = std::min(static_cast<std::size_t>(std::floor(p)), n - 1);
        const float next = j + 1 < n ? source[j + 1] : source[n - 1];
        out[i] = source[j] + static_cast<float>(p - std::trunc(p)) * (next - source[j]);
    }
    return out;
}

std::expected<std::vector<float>, std::string> voice_cue_samples(CueKind kind,
                                                                 std::uint32_t rate) {
    const std::string_view stored =
        kind == CueKind::Start ? embedded::cue_start_wav() : embedded::cue_stop_wav();
    auto wav = read_wav_pcm16(stored);
    if (!wav) return std::unexpected(wav.error());
    return interpolate_linear(wav->samples, kVoiceRate, rate);
}

std::expected<platform::OutputCallback, std::string> make_cue_callback(
    std::shared_ptr<const std::vector<float>> samples, const platform::StreamConfig& config) {
    auto state = std::make_shared<CuePosition>();
    state->samples = std::move(samples);
    state->channels = std::max<std::size_t>(config.channels, 1);
    switch (config.format) {
        case SampleFormat::I16: return cue_callback<std::int16_t>(state);
        case SampleFormat::U16: return cue_callback<std::uint16_t>(state);
        case SampleFormat::I32: return cue_callback<std::int32_t>(state);
        case SampleFormat::F32: return cue_callback<float>(state);
        case SampleFormat::F64: return cue_callback<double>(state);
        default:
            return std::unexpected("output format " +
                                   std::string(platform::sample_format_name(config.format)) +
                                   " is not supported");
    }
}

void play_recording_cue(const CueServices& services, CueKind kind) {
    const auto began = services.tasks.now();
    std::unique_lock lock(cue_lock(), std::try_to_lock);
    while (!lock.owns_lock()) {
        if (services.tasks.now() - began >= kCueWait) {
            log::warn(kRecordingCuesLogTarget,
                      "[Cue] {} cue skipped: another cue was still playing", cue_kind_name(kind));
            return;
        }
        services.tasks.sleep_for(kRetry);
        lock.try_lock();
    }
    const std::uint8_t mode = recording_cue_mode().load();
    if (mode != kCueBeep && mode != kCueVoice) return;
    if (auto played = play_on_default_output(services, kind, mode); !played) {
        log::warn(kRecordingCuesLogTarget, "[Cue] {} cue did not play: {}", cue_kind_name(kind),
                  played.error());
    }
}

void wait_until_no_cue(base::TaskScheduler& tasks) {
    const auto began = tasks.now();
    while (tasks.now() - began < kCueWait) {
        if (pending_stop_cues().load() == 0) {
            std::unique_lock lock(cue_lock(), std::try_to_lock);
            if (lock.owns_lock()) return;
        }
        tasks.sleep_for(kRetry);
    }
    const auto waited = std::chrono::round<std::chrono::milliseconds>(tasks.now() - began);
    log::warn(kRecordingCuesLogTarget, "[Cue] a cue was still playing after {}s; starting anyway",
              base::shortest_float_text(static_cast<double>(waited.count()) / 1000));
}

void play_stop_cue_thread(const CueServices& services) {
    play_recording_cue(services, CueKind::Stop);
    pending_stop_cues().fetch_sub(1);
}

void start_stop_cue(const CueServices& services, std::shared_ptr<const void> keep_alive) {
    const std::uint8_t mode = recording_cue_mode().load();
    if (mode != kCueBeep && mode != kCueVoice) return;
    pending_stop_cues().fetch_add(1);
    try {
        platform::start_thread([services, keep_alive = std::move(keep_alive)] {
            platform::set_current_thread_name("recording-cue");
            play_stop_cue_thread(services);
        }).detach();
    } catch (const std::system_error&) {
        pending_stop_cues().fetch_sub(1);
    }
}

}  // namespace mt::services::audio
