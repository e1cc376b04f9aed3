#pragma once
// Pausing and resuming a running take. While paused the microphone is paused and no samples
// reach the take buffer. A pause by voice also silences the audio recorded after the spoken
// phrase began; one that cannot be silenced is counted, and the finishing run removes that many
// pause phrases from the text instead.

#include "services/takes/take_links.h"

#include <chrono>
#include <optional>

namespace mt::services::takes {

inline constexpr std::chrono::milliseconds kWindowPauseDelay{400};
inline constexpr std::chrono::seconds kLongestSilencedStretch{6};
inline constexpr std::chrono::milliseconds kCurrentCapture{300};

// `voice_start`: the monotonic instant of the spoken pause phrase (none from the window and the
// tray, which wait 400 ms first).
Outcome pause_take(const TakeLinks& links, std::optional<std::chrono::steady_clock::time_point> voice_start);
Outcome resume_take(const TakeLinks& links);

// "recording-pause-changed", the overlay's look and the tray menu.
void emit_pause_changed(const TakeLinks& links, bool paused);

}  // namespace mt::services::takes
