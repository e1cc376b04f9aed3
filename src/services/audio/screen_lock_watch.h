#pragma once
// The screen-lock watch: while a take records, a locked workstation pauses the capture at once,
// raises screen_locked_during_take and asks the take's hot-key handler to stop the take, again
// every 2 s while the take still records and no finishing run has begun. An unlock is not an
// event for it. It polls every 250 ms on a thread of its own.

#include "base/task_scheduler.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace mt::services::audio {

struct ScreenLockHooks {
    base::TaskScheduler& tasks;
    std::function<bool()> is_recording;      // AppState.is_recording, read under its lock
    std::function<bool()> is_screen_locked;  // called only while a take records
    std::atomic<bool>& take_finishing;
    std::atomic<bool>& screen_locked_during_take;
    std::function<void()> pause_capture;  // Pause to the active recorder, if there is one
    std::function<void()> stop_take;      // spawns the detached stop through the hot-key handler
};

inline constexpr std::chrono::milliseconds kScreenLockPoll{250};

class ScreenLockWatch {
  public:
    explicit ScreenLockWatch(ScreenLockHooks hooks) : hooks_(std::move(hooks)) {}

    // One poll (everything after the sleep).
    void poll();
    // Sleeps and polls until `stop` is requested (the running program never asks).
    void run(std::stop_token stop = {});

  private:
    ScreenLockHooks hooks_;
    bool acted_ = false;  // the lock was acted on during this recording
    std::optional<std::chrono::steady_clock::time_point> last_stop_;
};

// Sends Pause to the recorder in active_recorder, if any; a failed send is ignored.
void pause_active_recorder();

}  // namespace mt::services::audio
