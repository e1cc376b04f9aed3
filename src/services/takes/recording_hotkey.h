#pragma once
// The one entry through which everything outside the main window starts or stops a take: the
// hot key, the tray, the hands-free listener, the screen-lock watch and the recording monitor.
// A start runs the take start as a system take and shows the overlay; a stop requests it from
// the main window ("global-toggle-recording") and arms the stop watchdog.

#include "services/takes/take_links.h"

#include <optional>

namespace mt::services::takes {

// `expected_recording`: absent toggles; false acts only when no take runs, true only when one
// runs.
void handle_recording_hotkey(const TakeLinks& links, std::optional<bool> expected_recording);

}  // namespace mt::services::takes
