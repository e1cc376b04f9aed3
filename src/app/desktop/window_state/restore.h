#pragma once
// Opening the main window where the user left it, then switching placement tracking on.

#include <expected>
#include <string>

namespace mt::app {
class Desktop;
}

namespace mt::app::window_state {

// Runs on the event-loop thread inside the set-up hook. Creates the main window at its saved
// place (or restores the place onto a main window that already exists) and starts tracking.
// Fails only when the window cannot be created even without a place:
// "could not create the main window: {}".
std::expected<void, std::string> open_main_window_at_saved_place(Desktop& desktop);

}  // namespace mt::app::window_state
