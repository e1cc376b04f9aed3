/*
 * Keeps the listener's microphone in a slot that several threads can fill and empty, and closes it
 * while the screen is locked. The lock watch first records the lock and then closes the
 * microphone, while install_microphone checks that record under the slot's lock. In either order
 * of events, no recorder stays in the slot after the watch has seen a lock.
 */
#include "services/wake_listener/wake_microphone.h"

#include "base/logging.h"

namespace mt::services::wake_listener {
namespace {

constexpr std::string_view kWakeMicrophoneLogTarget = "marrowtindle_lib::services::wake_listener";

}  // namespace

void WakeMicrophoneSlot::set_screen_locked(bool locked) {
    const bool was_locked = screen_locked.exchange(locked);
    // Only a change from locked to unlocked asks for a reopen; repeated unlocked looks leave the
    // request as it is.
    if (!locked && was_locked) reopen_after_unlock.exchange(true);
    // Collection is switched off before the buffer is emptied, so the clearing is not undone by
    // audio that arrives later.
    recording_flag->set(!locked);
    if (locked) samples->with([](std::vector<float>& buffer) { buffer.clear(); });
}

bool WakeMicrophoneSlot::close_microphone() {
    return microphone_.with([](std::unique_ptr<audio::AudioRecorder>& recorder) {
        const bool had = recorder != nullptr;
        // Released under the slot's lock, so a second caller waits until the microphone is really
        // closed and then gets false.
        recorder.reset();
        return had;
    });
}

void WakeMicrophoneSlot::install_microphone(std::unique_ptr<audio::AudioRecorder> recorder) {
    microphone_.with([&](std::unique_ptr<audio::AudioRecorder>& held) {
        held.reset();
        if (!screen_locked.load()) held = std::move(recorder);
    });
    // A lock began meanwhile: the new recorder goes too, outside the slot's lock.
    recorder.reset();
}

bool WakeMicrophoneSlot::has_microphone() {
    return microphone_.with([](const std::unique_ptr<audio::AudioRecorder>& held) { return held != nullptr; });
}

std::expected<std::unique_ptr<audio::AudioRecorder>, std::string> open_wake_microphone(
    audio::RecorderServices services, std::shared_ptr<audio::TakeBuffer> samples,
    std::shared_ptr<audio::RecordingFlag> recording_flag,
    const std::optional<std::string>& chosen_microphone) {
    auto opened = audio::AudioRecorder::open(services, std::move(samples), std::move(recording_flag),
                                             chosen_microphone);
    if (!opened) {
        return std::unexpected("Hands-free listening could not open the microphone: " + opened.error().text());
    }
    std::unique_ptr<audio::AudioRecorder> recorder = std::move(*opened);
    // If starting fails, the opened recorder is released on return.
    if (auto started = recorder->start(services.tasks); !started) {
        return std::unexpected("Hands-free listening could not start the microphone: " + started.error().text());
    }
    return recorder;
}

void watch_lock_once(WakeMicrophoneSlot& slot, const std::function<bool()>& is_screen_locked) {
    const bool locked = is_screen_locked();
    slot.set_screen_locked(locked);
    // close_microphone is true only when it removed one, so later looks during the same lock log
    // nothing.
    if (locked && slot.close_microphone())
        log::info(kWakeMicrophoneLogTarget, "[Wake] screen locked, microphone closed");
}

void close_wake_microphone_on_lock(const std::atomic<bool>& stop, WakeMicrophoneSlot& slot,
                                   base::TaskScheduler& tasks,
                                   const std::function<bool()>& is_screen_locked) {
    while (!stop.load()) {
        watch_lock_once(slot, is_screen_locked);
        tasks.sleep_for(kLockWatchPoll);
    }
}

}  // namespace mt::services::wake_listener
