#include "platform/sim/audio_devices.h"

#include "platform/sim/microphone_feed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <sndfile.h>

namespace mt::platform::sim {
namespace {

template <class T>
void append_value(std::vector<std::uint8_t>& out, T value) {
    const auto at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// x in [-1, 1] scaled to a signed integer of `bits` bits, saturating.
template <class T>
T to_signed(float x) {
    const long double scaled =
        static_cast<long double>(x) * static_cast<long double>(std::numeric_limits<T>::max());
    const long double low = static_cast<long double>(std::numeric_limits<T>::min());
    const long double high = static_cast<long double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(scaled, low, high));
}

template <class Signed, class Unsigned>
Unsigned to_unsigned(float x) {
    return static_cast<Unsigned>(static_cast<Unsigned>(to_signed<Signed>(x)) ^
                                 (Unsigned(1) << (sizeof(Unsigned) * 8 - 1)));
}

}  // namespace

void encode_samples(std::span<const float> samples, SampleFormat format,
                    std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + samples.size() * sample_format_size(format));
    for (float x : samples) {
        switch (format) {
            case SampleFormat::I8: append_value(out, to_signed<std::int8_t>(x)); break;
            case SampleFormat::I16: append_value(out, to_signed<std::int16_t>(x)); break;
            case SampleFormat::I32: append_value(out, to_signed<std::int32_t>(x)); break;
            case SampleFormat::I64: append_value(out, to_signed<std::int64_t>(x)); break;
            case SampleFormat::U8: append_value(out, to_unsigned<std::int8_t, std::uint8_t>(x)); break;
            case SampleFormat::U16:
                append_value(out, to_unsigned<std::int16_t, std::uint16_t>(x));
                break;
            case SampleFormat::U32:
                append_value(out, to_unsigned<std::int32_t, std::uint32_t>(x));
                break;
            case SampleFormat::U64:
                append_value(out, to_unsigned<std::int64_t, std::uint64_t>(x));
                break;
            case SampleFormat::F32: append_value(out, x); break;
            case SampleFormat::F64: append_value(out, static_cast<double>(x)); break;
        }
    }
}

// ---- microphone ----

class SimMicrophone::Stream final : public AudioStream {
  public:
    Stream(SimMicrophone& owner, std::shared_ptr<StreamState> state)
        : owner_(owner), state_(std::move(state)) {}
    ~Stream() override {
        std::lock_guard lock(owner_.mutex_);
        state_->playing = false;
        state_->released = true;
        owner_.changed_.notify_all();
    }
    AudioResult play() override {
        std::unique_lock lock(owner_.mutex_);
        if (auto held = owner_.hold_while(&SimDeviceFaults::hold_play, lock); !held) return held;
        if (owner_.faults_.play_error) return std::unexpected(*owner_.faults_.play_error);
        state_->playing = true;
        ++state_->plays;
        owner_.changed_.notify_all();
        return {};
    }
    AudioResult pause() override {
        std::lock_guard lock(owner_.mutex_);
        state_->playing = false;
        ++state_->pauses;
        owner_.changed_.notify_all();
        return {};
    }

  private:
    SimMicrophone& owner_;
    std::shared_ptr<StreamState> state_;
};

SimMicrophone::SimMicrophone(std::string name, std::vector<ConfigRange> ranges,
                             StreamConfig default_config)
    : name_(std::move(name)), ranges_(std::move(ranges)), default_config_(default_config) {}

std::expected<std::string, std::string> SimMicrophone::name() const {
    std::lock_guard lock(mutex_);
    if (faults_.name_error) return std::unexpected(*faults_.name_error);
    return name_;
}

std::expected<std::vector<ConfigRange>, std::string> SimMicrophone::input_ranges() const {
    std::lock_guard lock(mutex_);
    if (faults_.ranges_error) return std::unexpected(*faults_.ranges_error);
    return ranges_;
}

std::expected<StreamConfig, std::string> SimMicrophone::default_input_config() const {
    std::lock_guard lock(mutex_);
    if (faults_.config_error) return std::unexpected(*faults_.config_error);
    return default_config_;
}

std::expected<void, std::string> SimMicrophone::hold_while(bool SimDeviceFaults::* hold,
                                                           std::unique_lock<std::mutex>& lock) {
    if (!(faults_.*hold)) return {};
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !(faults_.*hold); });
    --held_;
    return {};
}

std::expected<std::unique_ptr<AudioStream>, std::string> SimMicrophone::build_input_stream(
    const StreamConfig& config, InputCallback on_data, StreamErrorCallback on_error) {
    std::unique_lock lock(mutex_);
    if (auto held = hold_while(&SimDeviceFaults::hold_build, lock); !held) {
        return std::unexpected(held.error());
    }
    if (faults_.build_error) return std::unexpected(*faults_.build_error);
    auto state = std::make_shared<StreamState>();
    state->config = config;
    state->on_data = std::move(on_data);
    state->on_error = std::move(on_error);
    streams_.push_back(state);
    changed_.notify_all();
    return std::make_unique<Stream>(*this, std::move(state));
}

void SimMicrophone::set_faults(SimDeviceFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
    changed_.notify_all();
}

void SimMicrophone::release_held() {
    std::lock_guard lock(mutex_);
    faults_.hold_build = false;
    faults_.hold_play = false;
    changed_.notify_all();
}

bool SimMicrophone::wait_for_held(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ > 0; });
}

void SimMicrophone::deliver(const void* data, std::size_t samples) {
    std::vector<std::shared_ptr<StreamState>> playing;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : streams_) {
            if (s->playing) playing.push_back(s);
        }
        ++delivering_;
        changed_.notify_all();
    }
    // Outside the lock: a callback may wait for its take buffer.
    for (const auto& s : playing) s->on_data(data, samples);
    std::lock_guard lock(mutex_);
    --delivering_;
}

void SimMicrophone::deliver_floats(std::span<const float> interleaved) {
    std::vector<std::shared_ptr<StreamState>> playing;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : streams_) {
            if (s->playing) playing.push_back(s);
        }
    }
    for (const auto& s : playing) {
        std::vector<std::uint8_t> bytes;
        encode_samples(interleaved, s->config.format, bytes);
        s->on_data(bytes.data(), interleaved.size());
    }
}

void SimMicrophone::deliver_floats_to(std::size_t index, std::span<const float> interleaved) {
    std::shared_ptr<StreamState> stream;
    {
        std::lock_guard lock(mutex_);
        if (index >= streams_.size() || !streams_[index]->playing) return;
        stream = streams_[index];
    }
    std::vector<std::uint8_t> bytes;
    encode_samples(interleaved, stream->config.format, bytes);
    stream->on_data(bytes.data(), interleaved.size());
}

std::expected<void, std::string> SimMicrophone::deliver_wav(const std::filesystem::path& file,
                                                            std::size_t frames) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (!sound) return std::unexpected(std::string(sf_strerror(nullptr)));
    std::vector<float> block(frames * static_cast<std::size_t>(std::max(info.channels, 1)));
    while (true) {
        const auto got = sf_readf_float(sound, block.data(), static_cast<sf_count_t>(frames));
        if (got <= 0) break;
        deliver_floats(std::span<const float>(block.data(),
                                              static_cast<std::size_t>(got) * info.channels));
    }
    sf_close(sound);
    return {};
}

void SimMicrophone::report_stream_error(std::string_view message) {
    std::vector<std::shared_ptr<StreamState>> all;
    {
        std::lock_guard lock(mutex_);
        all = streams_;
    }
    for (const auto& s : all) {
        if (!s->released && s->on_error) s->on_error(message);
    }
}

bool SimMicrophone::wait_for_delivery(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return delivering_ > 0; });
}

std::vector<SimMicrophone::StreamState> SimMicrophone::streams() const {
    std::lock_guard lock(mutex_);
    std::vector<StreamState> out;
    for (const auto& s : streams_) out.push_back(*s);
    return out;
}

bool SimMicrophone::wait_for_streams(std::function<bool(const std::vector<StreamState>&)> holds,
                                     std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        std::vector<StreamState> now;
        for (const auto& s : streams_) now.push_back(*s);
        return holds(now);
    });
}

// ---- capture host ----

SimAudioCapture::SimAudioCapture() = default;
SimAudioCapture::~SimAudioCapture() = default;

void SimAudioCapture::feed_default_microphone(std::shared_ptr<const MicrophoneClip> clip, bool loop) {
    std::shared_ptr<SimMicrophone> microphone;
    {
        std::lock_guard lock(mutex_);
        if (!default_ || *default_ >= microphones_.size()) return;
        microphone = microphones_[*default_];
    }
    feed_.reset();
    feed_ = std::make_unique<MicrophoneFeed>(std::move(microphone), std::move(clip), loop);
}

std::expected<std::vector<std::shared_ptr<InputDevice>>, std::string>
SimAudioCapture::input_devices() {
    std::lock_guard lock(mutex_);
    if (enumeration_error_) return std::unexpected(*enumeration_error_);
    return std::vector<std::shared_ptr<InputDevice>>(microphones_.begin(), microphones_.end());
}

std::shared_ptr<InputDevice> SimAudioCapture::default_input_device() {
    std::lock_guard lock(mutex_);
    if (!default_ || *default_ >= microphones_.size()) return nullptr;
    return microphones_[*default_];
}

std::shared_ptr<SimMicrophone> SimAudioCapture::add_microphone(std::string name,
                                                              std::vector<ConfigRange> ranges,
                                                              StreamConfig default_config) {
    auto mic = std::make_shared<SimMicrophone>(std::move(name), std::move(ranges), default_config);
    std::lock_guard lock(mutex_);
    microphones_.push_back(mic);
    return mic;
}

std::shared_ptr<SimMicrophone> SimAudioCapture::add_microphone(std::string name) {
    return add_microphone(std::move(name), {{2, 8000, 96000, SampleFormat::F32}},
                          {2, 48000, SampleFormat::F32});
}

void SimAudioCapture::set_default(std::optional<std::size_t> index) {
    std::lock_guard lock(mutex_);
    default_ = index;
}

void SimAudioCapture::set_enumeration_error(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    enumeration_error_ = std::move(error);
}

void SimAudioCapture::remove_all() {
    std::lock_guard lock(mutex_);
    microphones_.clear();
}

// ---- speaker ----

class SimSpeaker::Stream final : public AudioStream {
  public:
    Stream(SimSpeaker& owner, StreamConfig config, OutputCallback on_data)
        : owner_(owner), on_data_(std::move(on_data)) {
        recording_.config = config;
    }
    ~Stream() override {
        pull_until_now();
        if (played_) owner_.finish(std::move(recording_));
    }
    AudioResult play() override {
        {
            std::lock_guard lock(owner_.mutex_);
            if (owner_.faults_.play_error) return std::unexpected(*owner_.faults_.play_error);
        }
        if (!playing_) {
            playing_ = true;
            played_ = true;
            since_ = owner_.clock_.steady_now();
            if (recording_.started == std::chrono::steady_clock::time_point{}) {
                recording_.started = since_;
            }
        }
        return {};
    }
    AudioResult pause() override {
        pull_until_now();
        playing_ = false;
        return {};
    }

  private:
    // Asks the callback for every frame of the time played since the last pull.
    void pull_until_now() {
        if (!playing_) return;
        const auto now = owner_.clock_.steady_now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since_);
        const auto rate = recording_.config.sample_rate;
        const std::uint64_t due =
            static_cast<std::uint64_t>(elapsed.count()) * rate / 1'000'000'000ull;
        const std::size_t channels = std::max<std::size_t>(recording_.config.channels, 1);
        const std::size_t width = sample_format_size(recording_.config.format);
        std::vector<std::uint8_t> block;
        while (pulled_ < due) {
            const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(480, due - pulled_));
            block.assign(frames * channels * width, 0xAB);
            on_data_(block.data(), frames * channels);
            recording_.bytes.insert(recording_.bytes.end(), block.begin(), block.end());
            pulled_ += frames;
        }
        recording_.ended = now;
    }

    SimSpeaker& owner_;
    OutputCallback on_data_;
    Recording recording_;
    bool playing_ = false;
    bool played_ = false;
    std::chrono::steady_clock::time_point since_;
    std::uint64_t pulled_ = 0;
};

SimSpeaker::SimSpeaker(std::string name, StreamConfig config, const Clock& clock)
    : name_(std::move(name)), config_(config), clock_(clock) {}

std::expected<StreamConfig, std::string> SimSpeaker::default_output_config() const {
    std::lock_guard lock(mutex_);
    if (faults_.config_error) return std::unexpected(*faults_.config_error);
    return config_;
}

std::expected<std::unique_ptr<AudioStream>, std::string> SimSpeaker::build_output_stream(
    const StreamConfig& config, OutputCallback on_data, StreamErrorCallback) {
    std::lock_guard lock(mutex_);
    if (faults_.build_error) return std::unexpected(*faults_.build_error);
    return std::make_unique<Stream>(*this, config, std::move(on_data));
}

void SimSpeaker::set_faults(SimDeviceFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

std::vector<SimSpeaker::Recording> SimSpeaker::recordings() const {
    std::lock_guard lock(mutex_);
    return recordings_;
}

void SimSpeaker::finish(Recording recording) {
    std::lock_guard lock(mutex_);
    recordings_.push_back(std::move(recording));
}

std::shared_ptr<OutputDevice> SimAudioPlayback::default_output_device() {
    std::lock_guard lock(mutex_);
    return speaker_;
}

std::shared_ptr<SimSpeaker> SimAudioPlayback::set_speaker(std::optional<StreamConfig> config) {
    std::lock_guard lock(mutex_);
    speaker_ = config ? std::make_shared<SimSpeaker>("Simulated Speaker", *config, clock_) : nullptr;
    return speaker_;
}

}  // namespace mt::platform::sim
