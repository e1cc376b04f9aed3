#pragma once
// The hands-free listener's microphone: the slot that the listener thread, the lock-watch
// thread and the starter share, the opener, and the lock watch that keeps the microphone
// closed while the workstation is locked.

#include "base/guarded.h"
#include "base/task_scheduler.h"
#include "services/audio/audio_recorder.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mt::services::wake_listener {

inline constexpr std::chrono::milliseconds kLockWatchPoll{100};

class WakeMicrophoneSlot {
  public:
    // Every microphone of the listener fills these, so a reopened one feeds the same buffer.
    std::shared_ptr<audio::TakeBuffer> samples = std::make_shared<audio::TakeBuffer>();
    std::shared_ptr<audio::RecordingFlag> recording_flag = std::make_shared<audio::RecordingFlag>(true);
    std::atomic<bool> screen_locked = false;
    std::atomic<bool> reopen_after_unlock = false;

    // Records the lock: no audio is collected while locked, and an unlock asks for a reopen.
    void set_screen_locked(bool locked);
    // Takes the microphone out and releases it (its capture thread joined) under the slot's
    // lock; true when there was one.
    bool close_microphone();
    // Keeps `recorder` in place of the one there, or, while the workstation is locked,
    // releases both.
    void install_microphone(std::unique_ptr<audio::AudioRecorder> recorder);
    bool has_microphone();

  private:
    base::Guarded<std::unique_ptr<audio::AudioRecorder>> microphone_;
};

// A started recorder on the chosen microphone (none: the system default) filling `samples`
// while `recording_flag` is true, or the sentence to show.
std::expected<std::unique_ptr<audio::AudioRecorder>, std::string> open_wake_microphone(
    audio::RecorderServices services, std::shared_ptr<audio::TakeBuffer> samples,
    std::shared_ptr<audio::RecordingFlag> recording_flag,
    const std::optional<std::string>& chosen_microphone);

// One look of the lock watch: records the lock and, while locked, closes the microphone.
void watch_lock_once(WakeMicrophoneSlot& slot, const std::function<bool()>& is_screen_locked);

// The body of "wake-lock-watch": looks every 100 ms until `stop` is set.
void close_wake_microphone_on_lock(const std::atomic<bool>& stop, WakeMicrophoneSlot& slot,
                                   base::TaskScheduler& tasks,
                                   const std::function<bool()>& is_screen_locked);

}  // namespace mt::services::wake_listener
