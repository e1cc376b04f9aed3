#pragma once

namespace mt::app {

class Desktop;

// Brings the main window to the front: remembers the application in front as the take's paste
// target, applies a position left for this showing, shows the window and focuses it. Runs on
// any thread; the window operations go through the event loop and their failures are ignored.
void show_main_window(Desktop& desktop);

}  // namespace mt::app
