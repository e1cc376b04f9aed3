#pragma once
// The recording monitor: about ten times a second it sends the pages the input level, and it
// ends the take the way a hot-key press would when the microphone has sent nothing for more
// than 3 s (after 3 s of grace from the start and from every resume).

#include "services/takes/take_links.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace mt::services::takes {

inline constexpr std::chrono::milliseconds kMonitorTick{100};
inline constexpr std::chrono::milliseconds kSilenceLimit{3000};
inline constexpr std::size_t kLevelWindow = 1600;
inline constexpr std::string_view kMicrophoneStopped =
    "The microphone stopped sending sound, so recording ended. The words said before that were "
    "kept. Check the microphone, then record again.";

class RecordingMonitor {
  public:
    // Made when the take's capture has begun: silence is never counted from before it.
    explicit RecordingMonitor(const TakeLinks& links);

    // One pass; false once the take no longer records (the monitor ends).
    bool pass();

  private:
    const TakeLinks& links_;
    std::int64_t take_started_ms_ = 0;  // Unix milliseconds
    std::optional<std::chrono::steady_clock::time_point> grace_start_;
    bool reported_ = false;
};

// The mean absolute value of the last 1600 samples; 0 with 1600 or fewer.
float input_level(const std::vector<float>& samples);

// Spawns the monitor for the take that just began: a first pass after 100 ms, then one every
// 100 ms until the take ends. Its stop request runs the hot-key handler on a thread of its own.
void spawn_recording_monitor(const TakeLinks& links);

}  // namespace mt::services::takes
