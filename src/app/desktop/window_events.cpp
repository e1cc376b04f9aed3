#include "app/desktop/window_events.h"

#include "app/desktop/desktop.h"
#include "app/desktop/quick_recall.h"
#include "app/desktop/window_state/saving.h"
#include "base/logging.h"

namespace mt::app {
namespace {

const char* drag_type(platform::WindowEventKind kind) {
    using Kind = platform::WindowEventKind;
    switch (kind) {
        case Kind::DragEnter: return "enter";
        case Kind::DragOver: return "over";
        case Kind::DragLeave: return "leave";
        default: return "drop";
    }
}

// Files dragged over a page reach that window's page as an event with their paths.
void pass_drag_to_page(Desktop& desktop, const platform::WindowEvent& event) {
    nlohmann::json position = nullptr;
    if (event.kind != platform::WindowEventKind::DragLeave) {
        position = {{"x", event.position.x}, {"y", event.position.y}};
    }
    desktop.emit_to(event.label, kDragDropEvent,
                    {{"type", drag_type(event.kind)}, {"paths", event.paths}, {"position", position}});
}

}  // namespace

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
        case Kind::DragEnter:
        case Kind::DragOver:
        case Kind::DragLeave:
        case Kind::DragDrop:
            pass_drag_to_page(desktop, event);
            return false;
        case Kind::CloseRequested:
            break;
    }
    if (event.label != "main" && event.label != "recall" && event.label != "overlay") return false;
    if (main && desktop.placement.tracking()) window_state::save_window_state(desktop);
    (void)desktop.app.platform.windows->hide(event.label);
    log::info("marrowtindle_lib", "Close requested for '{}': hidden instead", event.label);
    return true;
}

}  // namespace mt::app
