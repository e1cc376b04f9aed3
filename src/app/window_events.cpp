/*
 * Answers true when a close request was turned into a hide, and false for the other events. Size
 * and position changes of the main window lead to a scheduled save, but only when the placement
 * accepts them. A close saves the main window's state directly, if its placement is being tracked,
 * before the window is hidden.
 */
#include "app/window_events.h"

#include "app/desktop.h"
#include "app/logging.h"
#include "app/quick_recall.h"
#include "app/window_state/saving.h"

namespace mt::app {

bool on_window_event(Desktop& desktop, const platform::WindowEvent& event) {
    using Kind = platform::WindowEventKind;
    const bool main = event.label == "main";
    switch (event.kind) {
        case Kind::Resized:
            if (main && desktop.placement.accept_resize(event.size)) {
                window_state::schedule_window_state_save(desktop);
            }
            return false;
        case Kind::Moved:
            if (main && desktop.placement.accept_move(event.position)) {
                window_state::schedule_window_state_save(desktop);
            }
            return false;
        case Kind::Unfocused:
            if (event.label == "recall") on_recall_focus_lost(desktop);
            return false;
        case Kind::Focused:
            return false;
        case Kind::CloseRequested:
            break;
    }
    // Close requests are the one kind that leaves the switch by break. A window with another label
    // gets false here, with nothing saved or hidden.
    if (event.label != "main" && event.label != "recall" && event.label != "overlay") return false;
    if (main && desktop.placement.tracking()) window_state::save_window_state(desktop);
    (void)desktop.app.platform.windows->hide(event.label);
    log::info("marrowtindle_lib", "Close requested for '{}': hidden instead", event.label);
    return true;
}

}  // namespace mt::app
