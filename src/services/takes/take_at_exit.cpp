#include "services/takes/take_at_exit.h"

#include "services/takes/take_stop.h"
#include "services/takes/untranscribed_recordings.h"

namespace mt::services::takes {

bool keep_take_at_exit(const TakeLinks& links) {
    auto& state = *links.state;
    if (!state.is_recording->get()) return false;
    // A stop that is finishing meanwhile finds the buffer taken: the keep takes the samples out
    // under the buffer's lock, so they are written once.
    bool expected = false;
    const bool held = state.take_finishing->compare_exchange_strong(expected, true);
    state.stop_requested->store(true);
    stop_capture(links);
    (void)keep_untranscribed_recording(links, "The program quit during the take.",
                                       kQuitDuringTakeDetail);
    if (held) state.take_finishing->store(false);
    return true;
}

}  // namespace mt::services::takes
