#pragma once
// Small commands of the pages: waiting for the database at start, the settings pages, the
// mirrored switches and the fixed answers of permissions Windows does not need.

#include <chrono>
#include <expected>
#include <string>

namespace mt::app {

class Desktop;

inline constexpr std::chrono::seconds kBackendReadyTimeout{20};
inline constexpr std::chrono::milliseconds kBackendReadyPoll{20};

// Waits (at most 20 s, in 20 ms steps) for the set-up's database step, then opens the database
// on demand when the slot is still empty. The error is the database's text.
std::expected<void, std::string> ensure_backend_ready(Desktop& desktop);

// Opens the system's microphone settings; the platform's sentence where it cannot.
std::expected<void, std::string> open_mic_settings(Desktop& desktop);

void set_idle_unload_enabled(Desktop& desktop, bool enabled);
void set_auto_paste_enabled(Desktop& desktop, bool enabled);

}  // namespace mt::app
