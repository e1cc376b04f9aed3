#pragma once
// Places where the shell calls into parts of the program that come with later work. Each keeps
// its caller's contract today (doing nothing is the correct result while the part is absent)
// and is the one place that part is wired in.

#include "app/runtime/app_handle.h"
#include "services/takes/take_links.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::app {

// Main-window placement: saves the placement when it changed since the last save. Without the
// placement record there is never an unsaved change.
void save_main_window_state(AppHandle& app);

// Dictation takes: loads the streaming engine for `language` on a thread of its own and returns
// at once; nothing when the language has no streaming model, the engine is cached already or
// another warm-up runs.
void prewarm_streaming_engine(AppHandle& app, std::string_view language);


// Speaker labels: ready when their engine is loaded or a package is installed; the preparation
// loads the engine (downloading the package first when none is installed) or answers the
// sentence the user reads.
bool speaker_labels_ready(AppHandle& app);
std::expected<void, std::string> prepare_diarization_engine(AppHandle& app);

// Database: opens (creating and migrating) the edition's database into AppState.database when
// the slot is still empty; the error is the text the failed set-up or the page shows.
// `on_demand` when a command opens it because the start-up has not.
std::expected<void, std::string> open_database_into_state(AppHandle& app, bool on_demand);

// Brings the main window to the front through the running desktop (paste target, pending
// position, show, focus); before the desktop exists it only shows and focuses the window.
void show_main_window(AppHandle& app);

}  // namespace mt::app
