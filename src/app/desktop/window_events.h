#pragma once
// The handler of every window event: the main window's moves and resizes drive the placement
// saves, Quick Recall hides when it loses the focus, and a close of any of the program's three
// windows hides it instead, since the tray still needs them. Files dragged over a window reach
// its page as kDragDropEvent {type: "enter" | "over" | "leave" | "drop", paths, position}.

#include "platform/desktop_windows.h"

namespace mt::app {

class Desktop;

inline constexpr const char* kDragDropEvent = "window-drag-drop";

// Runs on the event-loop thread; true when the event's default action (closing) is prevented.
bool on_window_event(Desktop& desktop, const platform::WindowEvent& event);

}  // namespace mt::app
