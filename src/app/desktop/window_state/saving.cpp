/*
 * Connects window events and shutdown to the placement tracker. Each accepted move or resize is
 * captured at once and numbered, and a delayed task saves only if its number is still the newest.
 */
#include "app/desktop/window_state/saving.h"

#include "app/desktop/desktop.h"
#include "app/desktop/window_state/loop_window.h"

namespace mt::app::window_state {
namespace {

LoopWindow main_window(Desktop& desktop) {
    return LoopWindow(*desktop.app.platform.windows, *desktop.app.platform.event_loop, "main");
}

}  // namespace

void schedule_window_state_save(Desktop& desktop) {
    LoopWindow window = main_window(desktop);
    const CaptureResult capture = capture_window_state(window);
    const auto change = desktop.placement.note_change(capture);
    if (!change) return;
    // The task holds a reference to `desktop`, which must therefore outlive it; the number is
    // copied.
    desktop.tasks.spawn_after(kSaveDelay, [&desktop, change = *change] {
        // Only the last of a burst saves.
        if (desktop.placement.is_latest_change(change)) save_window_state(desktop);
    });
}

void save_window_state(Desktop& desktop) {
    LoopWindow window = main_window(desktop);
    desktop.placement.save(window);
}

void save_main_window_state(Desktop& desktop) {
    if (!desktop.placement.tracking() || !desktop.placement.dirty()) return;
    // Without a window there is nothing to capture.
    if (!desktop.app.platform.windows->exists("main")) return;
    save_window_state(desktop);
}

}  // namespace mt::app::window_state
