#pragma once
// What hands-free listening reads and does of the dictation take: the take values it reads and
// marks, and the three take operations its spoken commands run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mt::services::wake_listener {

struct WakeTakeLinks {
    std::function<bool()> is_recording;  // AppState.is_recording, read under its lock
    std::shared_ptr<std::atomic<bool>> take_finishing;
    std::shared_ptr<std::atomic<bool>> take_paused;
    std::shared_ptr<std::atomic<bool>> sleep_phrase_stop;
    std::shared_ptr<std::atomic<bool>> screen_locked_during_take;
    std::shared_ptr<std::atomic<std::uint64_t>> take_counter;
    std::shared_ptr<std::atomic<std::uint64_t>> unsilenced_pause_count;
    // The recording hot key's handler with an expectation of the take (none: no expectation).
    std::function<void(std::optional<bool> expected_recording)> handle_recording_hotkey;
    // Pauses the take; the instant is when the pausing phrase began.
    std::function<std::expected<void, std::string>(std::chrono::steady_clock::time_point voice_start)>
        pause_take;
    std::function<std::expected<void, std::string>()> resume_take;
    std::function<bool()> is_screen_locked;
};

}  // namespace mt::services::wake_listener
