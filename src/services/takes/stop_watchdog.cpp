/*
 * Ends a take whose requested stop was not carried out in time. Arming notes the take counter and
 * schedules one delayed check; that check claims the finishing flag, compares the running take
 * with the noted one and, if they match, stops capture and keeps the audio.
 */
#include "services/takes/stop_watchdog.h"

#include "base/logging.h"
#include "services/takes/take_stop.h"
#include "services/takes/untranscribed_recordings.h"

namespace mt::services::takes {
namespace {

constexpr std::string_view kStopWatchdogLogTarget = "marrowtindle_lib::commands::transcription";

}  // namespace

WatchdogOutcome force_stop_unhandled_take(const TakeLinks& links, std::uint64_t armed_take) {
    auto& state = *links.state;
    bool expected = false;
    // Claiming the flag in one atomic step lets only one side finish the take; a flag already set
    // belongs to another run and is left alone.
    if (!state.take_finishing->compare_exchange_strong(expected, true)) return WatchdogOutcome::StopBeingFinished;
    WatchdogOutcome outcome = WatchdogOutcome::ForcedStop;
    if (!state.is_recording->get()) {
        outcome = WatchdogOutcome::TakeEnded;
    } else if (state.take_counter->load() != armed_take) {
        // Armed for take 4 with the counter now at 5, the check leaves the newer take recording.
        outcome = WatchdogOutcome::NewerTake;
    } else {
        log::warn(
            kStopWatchdogLogTarget,
            "Stop requested {}s ago was not handled and the microphone is still on; releasing it",
            kStopWatchdogDelay.count());
        state.stop_requested->store(true);
        stop_capture(links);
        links.desktop.refresh_tray_menu();
        const std::string note = keep_untranscribed_recording(
            links, "The recording was stopped, but it could not be transcribed this time.",
            "stop request not handled by the window");
        links.desktop.emit("recording-force-stopped", note);
    }
    // Reached by every outcome that claimed the flag; left set, it would make start_take ignore
    // later hot-key starts.
    state.take_finishing->store(false);
    return outcome;
}

void arm_stop_watchdog(const TakeLinks& links) {
    const std::uint64_t armed = links.state->take_counter->load();
    links.tasks->spawn_after(kStopWatchdogDelay, [&links, armed] { force_stop_unhandled_take(links, armed); });
}

}  // namespace mt::services::takes
