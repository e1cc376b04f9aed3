#pragma once
// A take still recording when the program quits (Quit, a termination signal, the display going
// away) is not lost: capture ends and the audio is kept as an untranscribed recording, since
// the quit does not wait for a transcription.

#include "services/takes/take_links.h"

namespace mt::services::takes {

inline constexpr std::string_view kQuitDuringTakeDetail = "the program quit during the take";

// Ends a recording take and keeps its audio; false when no take was recording.
bool keep_take_at_exit(const TakeLinks& links);

}  // namespace mt::services::takes
