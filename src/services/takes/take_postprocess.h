#pragma once
// The last stretch of a take that is text: clean-up, the history record, the audit entry and
// the result the window pastes.

#include "services/takes/history_save.h"
#include "services/takes/transcribe_take.h"

#include <chrono>

namespace mt::services {

// `run_started` is when the finishing run began: the result's duration_ms counts from it.
TranscriptionResult finish_text_take(const FinishingInput& input, const FinishingServices& services,
                                     TakeText take, std::chrono::steady_clock::time_point run_started);

// The clean-up options the take's switches ask for.
cleanup::PostprocessOptions take_postprocess_options(const FinishingSwitches& switches);

}  // namespace mt::services
