/*
 * Turns a locked screen during a take into one pause of the capture and then repeated stop
 * requests; poll keeps the per-recording state, and run calls it after each sleep.
 */
#include "services/audio/screen_lock_watch.h"

#include "base/logging.h"
#include "services/audio/active_recorder.h"

namespace mt::services::audio {
namespace {

constexpr std::string_view kScreenLockWatchLogTarget = "marrowtindle_lib::services::screen_lock";
constexpr std::chrono::seconds kStopRepeat{2};

}  // namespace

void pause_active_recorder() {
    auto slot = active_recorder().lock();
    if (*slot) (void)(*slot)->pause();
}

void ScreenLockWatch::poll() {
    if (!hooks_.is_recording()) {
        acted_ = false;
        last_stop_.reset();
        return;
    }
    // An unlock returns here with acted_ and last_stop_ kept, so a second lock in the same
    // recording does not pause again.
    if (!hooks_.is_screen_locked()) return;
    if (!acted_) {
        hooks_.pause_capture();
        hooks_.screen_locked_during_take.exchange(true);
    }
    acted_ = true;
    if (hooks_.take_finishing.load()) return;
    const auto now = hooks_.tasks.now();
    // A stop requested at 10.0 s holds back the next until 12.0 s; a clock reading earlier than
    // last_stop_ also waits.
    if (last_stop_ && (now < *last_stop_ || now - *last_stop_ < kStopRepeat)) return;
    log::info(kScreenLockWatchLogTarget, "[Lock] screen locked during a take, stopping it");
    hooks_.screen_locked_during_take.exchange(true);
    last_stop_ = now;
    hooks_.stop_take();
}

void ScreenLockWatch::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        hooks_.tasks.sleep_for(kScreenLockPoll);
        poll();
    }
}

}  // namespace mt::services::audio
