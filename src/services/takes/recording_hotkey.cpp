/*
 * Turns one request into a take's start or its stop, chosen from the recording flag at the moment
 * of the call. A stop does not end the capture here: it raises the stop flag, notifies the pages
 * and arms the watchdog as a fallback. A start settles the per-take flags and the paste target
 * first, then calls start_recording, and marks the take as a hot-key take only once that has
 * succeeded.
 */
#include "services/takes/recording_hotkey.h"

#include "base/logging.h"
#include "services/takes/stop_watchdog.h"
#include "services/takes/take_start.h"

namespace mt::services::takes {
namespace {

constexpr std::string_view kRecordingHotkeyLogTarget = "marrowtindle_lib";

void request_stop(const TakeLinks& links) {
    auto& state = *links.state;
    state.hotkey_take->store(false);
    // Both applications are read before the stop event goes out, and the front one is stored for
    // the take even when there is none.
    const auto front = links.desktop.foreground_app_outside_shell();
    const auto target = links.desktop.get_take_paste_target();
    log::info(kRecordingHotkeyLogTarget, "[Paste target] stop: front={} start={}",
              front ? front->name : std::string("Marrowtindle or none"),
              target ? target->name : std::string("none"));
    links.desktop.set_stop_front_app(front);
    log::info(kRecordingHotkeyLogTarget, "[Hotkey] Stopping recording...");
    // The flag is up before the event is sent, so a handler of the event already finds the stop
    // requested.
    state.stop_requested->store(true);
    links.desktop.emit("global-toggle-recording", nullptr);
    arm_stop_watchdog(links);
}

void start_take(const TakeLinks& links) {
    auto& state = *links.state;
    if (state.take_finishing->load()) {
        log::info(kRecordingHotkeyLogTarget, "[Hotkey] Ignored: previous take is still processing");
        return;
    }
    state.hotkey_take->store(false);
    links.desktop.set_stop_front_app(std::nullopt);
    bool practice = false;
    if (state.practice_box_open->load()) {
        // With the practice box open, the take counts as practice only while no foreground
        // application is reported; otherwise it is an ordinary take.
        practice = !links.desktop.foreground_app().has_value();
        if (practice)
            log::info(kRecordingHotkeyLogTarget,
                      "[Paste target] start: practice box, nothing is pasted");
    }
    state.practice_take->store(practice);
    links.desktop.advance_paste_generation();
    if (links.desktop.claim_take_for_own_window()) {
        log::info(
            kRecordingHotkeyLogTarget,
            "[Paste target] start: Marrowtindle's own window, no other application is raised");
    } else if (const auto target = links.desktop.current_paste_target()) {
        log::info(kRecordingHotkeyLogTarget, "[Paste target] start: {}", *target);
    } else {
        log::info(kRecordingHotkeyLogTarget, "[Paste target] start: none known");
    }
    log::info(kRecordingHotkeyLogTarget, "[Hotkey] Starting the take in the back end");
    auto started = start_recording(links, {.system_recording = true, .auto_punctuate = true});
    if (!started) {
        log::error(kRecordingHotkeyLogTarget, "[Hotkey] Failed to start recording: {}",
                   started.error());
        links.desktop.emit("global-recording-error", started.error());
        return;
    }
    log::info(kRecordingHotkeyLogTarget, "[Hotkey] Recording started successfully");
    links.desktop.show_overlay_for_take();
    // Set last: a failed start returns above with the flag still false from the reset.
    state.hotkey_take->store(true);
    links.desktop.emit("global-recording-started", nullptr);
}

}  // namespace

void handle_recording_hotkey(const TakeLinks& links, std::optional<bool> expected_recording) {
    const bool recording = links.state->is_recording->get();
    // A request to stop (true) that arrives when recording is already false does nothing; without
    // this check it would start a new take.
    if (expected_recording && *expected_recording != recording) {
        log::info(kRecordingHotkeyLogTarget,
                  "[Hotkey] Ignored: recording state changed before the command ran");
        return;
    }
    if (recording) {
        request_stop(links);
    } else {
        start_take(links);
    }
}

}  // namespace mt::services::takes
