#pragma once
// The recording cues: a short sound on the default output device when a take starts or stops
// (off, a two-tone beep, or a short spoken word). At most one cue sounds at a time; the start of
// a take waits up to 4 s for a cue still playing, and the stop cue plays on a thread of its own.

#include "base/task_scheduler.h"
#include "platform/audio_devices.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::audio {

enum class CueKind : std::uint8_t { Start = 0, Stop = 1 };
std::string_view cue_kind_name(CueKind kind);  // "Start" or "Stop"

inline constexpr std::uint8_t kCueOff = 0;
inline constexpr std::uint8_t kCueBeep = 1;
inline constexpr std::uint8_t kCueVoice = 2;

// The process-wide setting: 0 off, 1 beep, 2 voice; any other value counts as off.
std::atomic<std::uint8_t>& recording_cue_mode();
// "voice" and "beep" (exactly) choose those; any other text switches the cues off.
void set_recording_cue(std::string_view cue);

// Held while one cue is prepared and played.
std::mutex& cue_lock();
// Stop cues whose thread was asked for and has not finished.
std::atomic<std::uint64_t>& pending_stop_cues();

// The beep at `rate`: two 70 ms tones 30 ms apart with 10 ms fades; rising for Start (660 Hz
// then 990 Hz), falling for Stop.
std::vector<float> beep_samples(CueKind kind, std::uint32_t rate);
// The stored spoken cue converted to `rate` by linear interpolation.
std::expected<std::vector<float>, std::string> voice_cue_samples(CueKind kind,
                                                                 std::uint32_t rate);
// floor(rate × n / source_rate) samples interpolated linearly between the source's.
std::vector<float> interpolate_linear(std::span<const float> source, std::uint32_t source_rate,
                                      std::uint32_t rate);

// The data callback for a device of `config`: each cue sample on every channel of a frame,
// silence after the end; "output format {} is not supported" for the formats without one.
std::expected<platform::OutputCallback, std::string> make_cue_callback(
    std::shared_ptr<const std::vector<float>> samples, const platform::StreamConfig& config);

struct CueServices {
    platform::AudioPlayback& playback;
    base::TaskScheduler& tasks;  // its clock times the waits and the sound
};

// Plays the cue of the current mode and returns when it has finished or failed (failures are
// log lines). Blocking.
void play_recording_cue(const CueServices& services, CueKind kind);
// Returns once no cue sounds and no stop cue is pending, or after 4 s. Blocking.
void wait_until_no_cue(base::TaskScheduler& tasks);
// The body of the thread "recording-cue": the Stop cue, then one pending stop cue less.
void play_stop_cue_thread(const CueServices& services);
// At a take's stop: with cues on, counts a pending stop cue and starts its detached thread
// (uncounted again when the thread cannot start). The services must outlive the thread;
// `keep_alive` (when given) is held by the thread until the cue has played.
void start_stop_cue(const CueServices& services, std::shared_ptr<const void> keep_alive = {});

}  // namespace mt::services::audio
