#pragma once
// Places where the shell calls into parts of the program that come with later work. Each keeps
// its caller's contract today (doing nothing is the correct result while the part is absent)
// and is the one place that part is wired in.

#include "app/app_handle.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::app {

// Main-window placement: saves the placement when it changed since the last save. Without the
// placement record there is never an unsaved change.
void save_main_window_state(AppHandle& app);

// Dictation takes: loads the streaming engine for `language` on a thread of its own and returns
// at once. Without a streaming engine there is nothing to load.
void prewarm_streaming_engine(AppHandle& app, std::string_view language);

// Database: opens (creating and migrating) the edition's database into AppState.database; the
// error is the text the failed set-up shows.
std::expected<void, std::string> open_database_at_startup(AppHandle& app);

// The main window's show command; runs on the event-loop thread. Today it shows and focuses the
// "main" window; remembering the application in front as the paste target and the pending
// position come with the main-window commands.
void show_main_window(AppHandle& app);

}  // namespace mt::app
