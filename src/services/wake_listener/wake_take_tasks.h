#pragma once
// The two tasks through which a spoken command acts on the take. Their refusals are log lines
// only: the listener has gone on already.

#include "services/wake_listener/command_phrases.h"
#include "services/wake_listener/wake_take_links.h"

#include <chrono>

namespace mt::services::wake_listener {

// Starts a take (`stop` false) or stops the running one (`stop` true) through the hot-key
// handler; a take started as the workstation locked is stopped again, and a stop that found
// no take clears the marks the listener set for it.
void wake_start_take_task(const WakeTakeLinks& take, bool stop);

// Pauses the take with the phrase's start instant, or resumes it.
void wake_pause_resume_task(const WakeTakeLinks& take, WakeCommand command,
                            std::chrono::steady_clock::time_point phrase_start);

}  // namespace mt::services::wake_listener
