#pragma once
// Dictation takes over the running program: the take's links built from the handle (its state,
// its scheduler, the microphone slot, the cues, the desktop's paste targets, overlay and tray,
// the dictionary, the engine and the finishing run), and the shell's take neighbours.

#include "app/runtime/app_handle.h"
#include "app/desktop/desktop_neighbours.h"
#include "services/takes/take_links.h"

namespace mt::app {

services::takes::TakeLinks program_take_links(AppHandle& app);

// Fills handle_recording_hotkey, take_paused, pause_take and resume_take.
void wire_takes(DesktopNeighbours& neighbours);

}  // namespace mt::app
