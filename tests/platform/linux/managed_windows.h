#pragma once
// Other clients' top-level windows as the window manager lists them (_NET_CLIENT_LIST_STACKING),
// read on the test's own X connection.

#include <cstddef>
#include <optional>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace mt::platform::linux_impl::testing {

struct ClientWindow {
    unsigned long window = 0;
    int x = 0;  // the client area on the screen, inside the frame
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// The managed windows of process `pid` (by _NET_WM_PID), bottom of the stack first.
std::vector<ClientWindow> windows_of(_XDisplay* display, pid_t pid);
// The first of them that is shown.
std::optional<ClientWindow> shown_window_of(_XDisplay* display, pid_t pid);
// Where `window` is in the stack, counted from the bottom.
std::size_t stack_index(_XDisplay* display, unsigned long window);

}  // namespace mt::platform::linux_impl::testing
