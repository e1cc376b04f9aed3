/*
 * Moves a running take into and out of pause, one change at a time under a single lock. Both
 * directions check the take's state while holding the recorder slot, change the microphone and the
 * pause flags there, and announce the new state only after the slot is released. A pause by voice
 * also zeroes the phrase in the take buffer, working back from its end by elapsed time, or counts
 * it when that stretch cannot be located.
 */
#include "services/takes/take_pause.h"

#include "base/logging.h"
#include "platform/clock.h"
#include "services/takes/take_start.h"
#include "services/takes/take_stop.h"

#include <limits>
#include <mutex>

namespace mt::services::takes {
namespace {

constexpr std::string_view kTakePauseLogTarget = "marrowtindle_lib::commands::transcription";

// Pauses and resumes never interleave.
std::mutex& pause_resume_lock() {
    static std::mutex lock;
    return lock;
}

Outcome refuse(std::string_view text) { return std::unexpected(std::string(text)); }

std::chrono::nanoseconds not_below_zero(std::chrono::nanoseconds d) { return std::max(d, std::chrono::nanoseconds(0)); }

// Step 10 of a pause by voice, with the take buffer locked: silences the stretch recorded after
// the phrase began, or counts it unsilenced.
void silence_pause_phrase(const TakeLinks& links, std::vector<float>& buffer, std::uint32_t rate,
                          std::uint64_t last_audio_ms, std::chrono::steady_clock::time_point voice_start) {
    auto& state = *links.state;
    // The phrase start is a scheduler instant and the last audio stamp is Unix time, so each age
    // is taken on its own clock before the two are compared.
    const auto since_voice = not_below_zero(links.tasks->now() - voice_start);
    const auto wall_ms = static_cast<std::int64_t>(platform::unix_milliseconds(links.clock));
    const auto since_audio = not_below_zero(std::chrono::milliseconds(wall_ms - std::int64_t(last_audio_ms)));
    // The stretch ends at the last audio, not at the present: a phrase begun 2.0 s ago with audio
    // 0.1 s old spans 1.9 s, which at 16000 samples per second is a cut of 30400.
    const auto after = not_below_zero(since_voice - since_audio);
    if (after > kLongestSilencedStretch) {
        state.unsilenced_pause_count->fetch_add(1);
        return;
    }
    const double exact = std::chrono::duration<double>(after).count() * double(rate);
    const std::uint64_t cut = exact >= double(std::numeric_limits<std::uint64_t>::max())
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : std::uint64_t(exact);
    if (cut > buffer.size()) {
        state.unsilenced_pause_count->fetch_add(1);
        return;
    }
    const std::size_t start = buffer.size() - std::size_t(cut);
    // Old audio makes the position uncertain, and a start before the last resume would zero
    // samples from an earlier stretch. With 100000 samples and a cut of 30400, zeroing begins at
    // 69600; the buffer keeps its length.
    if (since_audio < kCurrentCapture && start >= state.samples_at_resume->load()) {
        std::fill(buffer.begin() + std::ptrdiff_t(start), buffer.end(), 0.0f);
    } else {
        state.unsilenced_pause_count->fetch_add(1);
    }
}

}  // namespace

void emit_pause_changed(const TakeLinks& links, bool paused) {
    links.desktop.emit("recording-pause-changed", paused);
    links.desktop.overlay_set_paused(paused);
    links.desktop.refresh_tray_menu();
}

Outcome pause_take(const TakeLinks& links, std::optional<std::chrono::steady_clock::time_point> voice_start) {
    auto& state = *links.state;
    std::lock_guard serial(pause_resume_lock());
    if (state.take_paused->load()) return {};
    // Noted before the wait, so that a take begun during it is not paused in place of this one.
    const std::uint64_t take = state.take_counter->load();
    if (!voice_start) links.tasks->sleep_for(kWindowPauseDelay);
    {
        auto slot = links.recorder_slot.lock();
        // Checked under the slot lock and after the wait, since the take may have ended or begun
        // finishing meanwhile.
        if (!state.is_recording->get()) return refuse(kNotCurrentlyRecording);
        if (state.take_finishing->load() || state.take_counter->load() != take) return refuse(kNotCurrentlyRecording);
        if (state.take_paused->load()) return {};
        if (!*slot) return refuse(kRecorderNotInitialized);
        audio::AudioRecorder& recorder = **slot;
        recorder.paused->store(true);
        const std::uint32_t rate = state.capture_sample_rate->get();
        {
            auto buffer = state.take_samples->lock();
            state.take_paused->store(true);
            if (voice_start) silence_pause_phrase(links, *buffer, rate, recorder.last_audio_ms->load(), *voice_start);
        }
        (void)recorder.pause();
    }
    log::info(kTakePauseLogTarget, "[Pause] take paused{}", voice_start ? " by voice" : "");
    emit_pause_changed(links, true);
    return {};
}

Outcome resume_take(const TakeLinks& links) {
    auto& state = *links.state;
    std::lock_guard serial(pause_resume_lock());
    {
        auto slot = links.recorder_slot.lock();
        if (!state.is_recording->get() || state.take_finishing->load()) return refuse(kNotCurrentlyRecording);
        if (!state.take_paused->load()) return {};
        if (links.desktop.is_screen_locked()) return refuse(kScreenLocked);
        if (!*slot) return refuse(kRecorderNotInitialized);
        audio::AudioRecorder& recorder = **slot;
        if (auto started = recorder.start(*links.tasks); !started) {
            log::error(kTakePauseLogTarget, "Microphone did not restart after a pause: {}",
                       started.error().text());
            (void)recorder.pause();
            links.desktop.emit("recording-resume-failed", std::string(kMicrophoneCouldNotStart));
            return refuse(kMicrophoneCouldNotStart);
        }
        // The screen may lock while the microphone is starting, so a second look pauses it again
        // and the take stays paused.
        if (links.desktop.is_screen_locked()) {
            (void)recorder.pause();
            return refuse(kScreenLocked);
        }
        // Stored while both pause flags are still set, so the mark falls at the end of the earlier
        // stretch; silence_pause_phrase does not zero anything before it.
        state.samples_at_resume->store(state.take_samples->lock()->size());
        state.take_paused->store(false);
        recorder.paused->store(false);
    }
    log::info(kTakePauseLogTarget, "[Pause] take resumed");
    emit_pause_changed(links, false);
    return {};
}

}  // namespace mt::services::takes
