/*
 * Plays a sound clip into the simulated microphone in real time. The file is decoded whole into
 * memory, and a thread then wakes about every 10 ms, works out from the steady clock how many
 * frames each playing stream is due, has them resampled from the clip and delivers them. Each
 * stream's position is local to that thread, so the positions need no lock.
 */
#include "platform/sim/microphone_feed.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <sndfile.h>

namespace mt::platform::sim {
namespace {

using namespace std::chrono_literals;
constexpr auto kTick = 10ms;

// One stream's place in the clip: restarted at each of its plays.
struct Listener {
    int plays = 0;
    std::chrono::steady_clock::time_point started;
    std::uint64_t frames_given = 0;
};

}  // namespace

std::expected<MicrophoneClip, std::string> read_microphone_clip(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    // With no handle to ask, libsndfile reports the error of the last failed open through a null
    // pointer.
    if (!sound) return std::unexpected(std::string(sf_strerror(nullptr)));
    MicrophoneClip clip;
    clip.rate = static_cast<std::uint32_t>(info.samplerate);
    clip.channels = static_cast<std::uint16_t>(info.channels);
    // A file with a rate and channels but no frames still gives a valid clip, which is heard as
    // silence.
    if (info.frames > 0 && info.channels > 0) {
        clip.samples.resize(static_cast<std::size_t>(info.frames) * clip.channels);
        const auto got = sf_readf_float(sound, clip.samples.data(), info.frames);
        // Keeps only the frames really decoded, which may be fewer than the header announced.
        clip.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * clip.channels);
    }
    sf_close(sound);
    if (clip.rate == 0 || clip.channels == 0) return std::unexpected(std::string("no audio in the file"));
    return clip;
}

void clip_frames(const MicrophoneClip& clip, bool loop, std::uint32_t rate, std::uint16_t channels,
                 std::uint64_t from, std::size_t count, std::vector<float>& out) {
    // Starting from silence lets the early return and the break below leave the remainder at zero,
    // with the size still count * channels.
    out.assign(count * channels, 0.0f);
    const std::size_t frames = clip.frames();
    if (frames == 0 || rate == 0) return;
    const double step = static_cast<double>(clip.rate) / rate;
    for (std::size_t k = 0; k < count; ++k) {
        // The position comes from the absolute frame number rather than a running sum, so
        // consecutive blocks join without drift. A 48000 Hz clip heard at 16000 Hz has a step of
        // 3, so output frame 5 reads clip frame 15.
        double at = static_cast<double>(from + k) * step;
        if (loop) at = std::fmod(at, static_cast<double>(frames));
        if (at >= static_cast<double>(frames)) break;
        const auto first = static_cast<std::size_t>(at);
        // After the last frame comes the first when looping, or the same frame again when not, so
        // the index stays inside the clip.
        const std::size_t next = first + 1 < frames ? first + 1 : (loop ? 0 : first);
        const auto weight = static_cast<float>(at - static_cast<double>(first));
        for (std::uint16_t c = 0; c < channels; ++c) {
            // A mono clip feeds both channels of a stereo stream, while a mono stream hears only
            // the first channel of a stereo clip.
            const std::size_t source = std::min<std::size_t>(c, clip.channels - 1u);
            const float a = clip.samples[first * clip.channels + source];
            const float b = clip.samples[next * clip.channels + source];
            out[k * channels + c] = a + (b - a) * weight;
        }
    }
}

MicrophoneFeed::MicrophoneFeed(std::shared_ptr<SimMicrophone> microphone,
                               std::shared_ptr<const MicrophoneClip> clip, bool loop)
    : microphone_(std::move(microphone)), clip_(std::move(clip)), loop_(loop),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

MicrophoneFeed::~MicrophoneFeed() {
    // The jthread joins in its own destructor. As the last member it is destroyed first, so the
    // microphone and the clip are still there while run finishes.
    thread_.request_stop();
}

void MicrophoneFeed::run(std::stop_token stop) {
    std::vector<Listener> listeners;
    std::vector<float> block;
    std::mutex mutex;
    std::condition_variable_any woken;
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        // Moving the deadline by a fixed step keeps a late wake-up from shifting the later ones.
        next += kTick;
        {
            std::unique_lock lock(mutex);
            // The predicate is never true, so only the deadline or a stop request ends the wait.
            woken.wait_until(lock, stop, next, [] { return false; });
        }
        if (stop.stop_requested()) break;
        const auto now = std::chrono::steady_clock::now();
        const auto streams = microphone_->streams();
        listeners.resize(streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const auto& stream = streams[i];
            Listener& listener = listeners[i];
            if (!stream.playing) continue;
            // A changed play count means the stream was started again, so the clip begins anew
            // from this moment.
            if (listener.plays != stream.plays) {
                listener = {stream.plays, now, 0};
            }
            const auto elapsed = std::chrono::duration<double>(now - listener.started).count();
            const auto due = static_cast<std::uint64_t>(elapsed * stream.config.sample_rate);
            if (due <= listener.frames_given) continue;
            // At 16000 Hz, 25 ms after the start 400 frames are due; if 160 were given before, 240
            // are delivered now. A late tick is thus made up by a larger block.
            const auto count = static_cast<std::size_t>(due - listener.frames_given);
            clip_frames(*clip_, loop_, stream.config.sample_rate, stream.config.channels,
                        listener.frames_given, count, block);
            microphone_->deliver_floats_to(i, block);
            listener.frames_given = due;
        }
    }
}

}  // namespace mt::platform::sim
