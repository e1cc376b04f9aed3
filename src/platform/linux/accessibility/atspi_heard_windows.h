#pragma once
// What the accessibility bus told of the desktop's windows: each application's window
// activations, deactivations and closes, as the listener heard them. Each application's events
// come in the order it sent them, but the events of two applications come in no set order: an
// application busy when it lost the keyboard can tell of a focus it held for a moment after
// the window that has it now was activated. So each window keeps its own state, and the window
// in front is the one activated last among those whose last word was an activation.

#include "platform/foreground_windows.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform::linux_impl {

// A window's address on the bus: its application's bus name and its object path.
struct WindowAddress {
    std::string bus_name;
    std::string path;
    friend bool operator==(const WindowAddress&, const WindowAddress&) = default;
};

// One application window the bus told of. Handles are numbers of the record's own, never
// reused while it lives.
struct HeardWindow {
    WindowHandle window = 0;
    WindowAddress address;
    std::string title;
    std::string application;  // the application's name on the bus (GTK's: its program name)
    std::optional<std::uint32_t> pid;
};

// Written on libatspi's thread and read from any.
class HeardWindows {
  public:
    // An activation's description; one without a bus name is ignored. A process the
    // description could not name keeps the one heard before.
    void activated(HeardWindow heard);
    void deactivated(const WindowAddress& address);
    void closed(const WindowAddress& address);

    // The window in front, 0 for none.
    WindowHandle active();
    std::optional<HeardWindow> window(WindowHandle window);
    // Front first: the order of the windows' last activations.
    std::vector<TopLevelWindow> listed();

  private:
    struct Known {
        HeardWindow heard;
        bool active = false;
    };
    std::list<Known>::iterator find(const WindowAddress& address);
    // An application that ended without a word (killed, crashed) leaves no window behind.
    void forget_ended();

    std::mutex mutex_;
    std::list<Known> windows_;  // front first
    WindowHandle next_window_ = 1;
};

}  // namespace mt::platform::linux_impl
