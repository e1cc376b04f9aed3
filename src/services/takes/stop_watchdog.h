#pragma once
// The safety net of a hot-key stop: when the main window has not stopped the same take 10 s
// after the request, the take is ended here and its audio kept as a WAV file.

#include "services/takes/take_links.h"

#include <chrono>

namespace mt::services::takes {

inline constexpr std::chrono::seconds kStopWatchdogDelay{10};

enum class WatchdogOutcome { StopBeingFinished, TakeEnded, NewerTake, ForcedStop };

// What the watchdog does once its 10 s have passed, for the take it was armed with.
WatchdogOutcome force_stop_unhandled_take(const TakeLinks& links, std::uint64_t armed_take);

// Arms one watchdog on the scheduler for the current take.
void arm_stop_watchdog(const TakeLinks& links);

}  // namespace mt::services::takes
