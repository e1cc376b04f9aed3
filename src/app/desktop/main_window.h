#pragma once

namespace mt::app {

struct AppHandle;
class Desktop;

// Brings the main window to the front: remembers the application in front as the take's paste
// target, applies a position left for this showing, shows the window and focuses it. Runs on
// any thread; the window operations go through the event loop and their failures are ignored.
void show_main_window(Desktop& desktop);
// The same through the running desktop; before the desktop exists it only shows and focuses
// the window.
void show_main_window(AppHandle& app);

// Saves the main window's placement through the running desktop when it changed since the last
// save; nothing before the desktop exists.
void save_main_window_state(AppHandle& app);

}  // namespace mt::app
