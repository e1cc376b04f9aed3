/*
 * Abandons a take by raising the stop and cancel flags, ending capture, and then emptying the
 * buffers, texts and counters it filled.
 */
#include "services/takes/take_cancel.h"

#include "base/logging.h"

namespace mt::services::takes {

void cancel_transcription(const TakeLinks& links) {
    auto& state = *links.state;
    state.stop_requested->store(true);
    state.cancel_requested->store(true);
    state.is_recording->set(false);
    state.take_paused->store(false);
    {
        auto slot = links.recorder_slot.lock();
        // The result of the pause is dropped, so the clearing below runs whatever the microphone
        // answered.
        if (*slot) (void)(*slot)->pause();
    }
    state.live_typed_text->lock()->clear();
    state.take_samples->lock()->clear();  // keeps its capacity
    state.take_text_b->lock()->clear();
    state.streamed_text->lock()->clear();
    state.take_counter_a->store(0);
    state.streamed_samples->store(0);
    log::info("marrowtindle_lib::commands::transcription", "Transcription cancelled");
}

}  // namespace mt::services::takes
