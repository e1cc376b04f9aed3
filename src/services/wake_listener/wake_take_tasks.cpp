/*
 * Carries out spoken commands on the dictation take through the functions and shared flags of
 * WakeTakeLinks. Starting and stopping both go through the hot-key handler, which returns nothing,
 * so the outcome is judged from the recording state and take counter around the call.
 */
#include "services/wake_listener/wake_take_tasks.h"

#include "base/logging.h"

namespace mt::services::wake_listener {
namespace {

constexpr std::string_view kWakeTakeTasksLogTarget = "marrowtindle_lib::services::wake_listener";

}  // namespace

void wake_start_take_task(const WakeTakeLinks& take, bool stop) {
    if (stop) {
        // The handler answers nothing; it ignores the stop when it finds no take recording.
        const bool was_recording = take.is_recording();
        take.handle_recording_hotkey(true);
        // Judged by the state before the handler ran, since a successful stop may also leave
        // nothing recording.
        if (!was_recording) {
            take.sleep_phrase_stop->store(false);
            take.unsilenced_pause_count->store(0);
        }
        return;
    }
    if (take.is_screen_locked()) {
        log::info(kWakeTakeTasksLogTarget, "[Wake] start ignored, the screen is locked");
        return;
    }
    const std::uint64_t before = take.take_counter->load();
    take.handle_recording_hotkey(false);
    // Both tests are needed: if the counter was 7 and is still 7 while a take records, that take
    // was already running and must not be stopped here.
    const bool started = take.is_recording() && take.take_counter->load() != before;
    if (started && take.is_screen_locked()) {
        log::info(kWakeTakeTasksLogTarget, "[Wake] screen locked as the take started, stopping it");
        // Set before the stop is requested, so the mark is already there when the handler runs.
        take.screen_locked_during_take->store(true);
        take.handle_recording_hotkey(true);
    }
}

void wake_pause_resume_task(const WakeTakeLinks& take, WakeCommand command,
                            std::chrono::steady_clock::time_point phrase_start) {
    const auto done = command == WakeCommand::Pause ? take.pause_take(phrase_start) : take.resume_take();
    if (!done)
        log::info(kWakeTakeTasksLogTarget, "[Wake] {} refused: {}", wake_command_name(command),
                  done.error());
}

}  // namespace mt::services::wake_listener
