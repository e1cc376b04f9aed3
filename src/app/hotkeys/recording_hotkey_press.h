#pragma once
// The recording hot key's press, which the tray's toggle item repeats: the take is started or
// stopped on a task of the desktop, so that neither the hook's thread nor the event loop waits.

namespace mt::app {

class Desktop;

// What the tray's toggle item and the recording hot key start.
void on_recording_hotkey(Desktop& desktop);

}  // namespace mt::app
