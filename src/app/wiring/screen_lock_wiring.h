#pragma once
// The running program's screen-lock watch over its desktop and the take's hot-key handler.

namespace mt::app {

struct AppHandle;

// The "screen-lock-watch" thread body: polls for ever on the running desktop's scheduler and
// stops a take the lock interrupts; returns at once before the desktop exists.
void watch_screen_lock(AppHandle& app);

}  // namespace mt::app
