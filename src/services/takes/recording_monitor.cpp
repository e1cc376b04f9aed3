/*
 * Watches one take through short passes that reschedule themselves until recording ends. A pass
 * checks how long the microphone has been silent, then sends the input level to the pages. The
 * scheduled closures share ownership of the monitor, so its grace start and reported flag last
 * from pass to pass.
 */
#include "services/takes/recording_monitor.h"

#include "base/logging.h"
#include "platform/clock.h"
#include "services/takes/recording_hotkey.h"

#include <algorithm>
#include <cmath>

namespace mt::services::takes {
namespace {

constexpr std::string_view kRecordingMonitorLogTarget = "marrowtindle_lib::commands::transcription";

std::string duration_text(std::chrono::milliseconds silence) {
    return fmt::format("{:.1f}s", double(silence.count()) / 1000.0);
}

void schedule_pass(std::shared_ptr<RecordingMonitor> monitor, base::TaskScheduler& tasks) {
    tasks.spawn_after(kMonitorTick, [monitor, &tasks]() mutable {
        if (monitor->pass()) schedule_pass(std::move(monitor), tasks);
    });
}

}  // namespace

float input_level(const std::vector<float>& samples) {
    // Exactly 1600 samples still give 0; with 1601 the mean covers indexes 1 to 1600.
    if (samples.size() <= kLevelWindow) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = samples.size() - kLevelWindow; i < samples.size(); ++i) sum += std::fabs(samples[i]);
    return sum / float(kLevelWindow);
}

RecordingMonitor::RecordingMonitor(const TakeLinks& links)
    : links_(links), take_started_ms_(platform::unix_milliseconds(links_.clock)) {}

bool RecordingMonitor::pass() {
    auto& state = *links_.state;
    if (!state.is_recording->get()) return false;
    const bool paused = state.take_paused->load();
    if (paused || state.take_finishing->load()) {
        // Dropping the grace start makes the first pass after a resume begin a fresh 3 s.
        grace_start_.reset();
    } else if (!reported_) {
        const auto now = links_.tasks->now();
        if (!grace_start_) grace_start_ = now;
        std::optional<std::chrono::milliseconds> silence;
        {
            auto slot = links_.recorder_slot.lock();
            if (*slot) {
                // A microphone that never sent sound (its stamp is still 0) has been silent
                // since the take began, not since 1970.
                const std::int64_t last =
                    std::max(std::int64_t((*slot)->last_audio_ms->load()), take_started_ms_);
                // A wall clock set back would give a negative silence, so that counts as 0.
                silence = std::chrono::milliseconds(std::max<std::int64_t>(0, std::int64_t(platform::unix_milliseconds(links_.clock)) - last));
            }
        }
        // Both limits are strict: a take begun at 10000 ms with no sound by 13200 ms has 3200 ms
        // of silence, yet ends only if the grace has also run for more than 3000 ms.
        if (now - *grace_start_ > kSilenceLimit && silence && *silence > kSilenceLimit) {
            reported_ = true;
            state.microphone_stopped_last_take->store(true);
            log::warn(kRecordingMonitorLogTarget,
                      "Microphone sent no sound for {}; ending the take", duration_text(*silence));
            links_.desktop.emit("microphone-stopped", std::string(kMicrophoneStopped));
            // Expecting true keeps this from starting a new take if the current one has ended by
            // then. The closure holds the links, not the monitor, which may be gone before the
            // thread runs.
            links_.desktop.start_thread([&links = links_] { handle_recording_hotkey(links, true); });
        }
    }
    const float level = paused ? 0.0f : input_level(*state.take_samples->lock());
    // JSON has no NaN or infinity, so such a level goes out as null.
    links_.desktop.emit("audio-level", std::isfinite(level) ? nlohmann::json(level) : nlohmann::json(nullptr));
    return true;
}

void spawn_recording_monitor(const TakeLinks& links) {
    schedule_pass(std::make_shared<RecordingMonitor>(links), *links.tasks);
}

}  // namespace mt::services::takes
