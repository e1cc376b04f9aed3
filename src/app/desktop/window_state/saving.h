#pragma once
// When the main window's placement is written: 600 ms after the last of a burst of moves and
// resizes, at once on a close request, and at exit when it changed since the last save.

namespace mt::app {
class Desktop;
}

namespace mt::app::window_state {

// An accepted move or resize of the main window.
void schedule_window_state_save(Desktop& desktop);
// Captures the main window and writes the file when there is something to store.
void save_window_state(Desktop& desktop);
// At exit and before the update restart: saves only when tracking is on and something changed.
void save_main_window_state(Desktop& desktop);

}  // namespace mt::app::window_state
