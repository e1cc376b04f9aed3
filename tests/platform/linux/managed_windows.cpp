/*
 * Finds another process's top-level windows through the stacking list that the window manager
 * keeps on the root window. The list is filtered by the process id stored on each window, and the
 * server is then asked for the size, place and state of those that match. Each call reads the list
 * afresh, so two calls can differ when windows open, close or are raised in between.
 */
#include "managed_windows.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mt::platform::linux_impl::testing {

namespace {

std::vector<unsigned long> root_list(Display* display, const char* property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length is counted in 32-bit units, so one call reads up to 1024 entries.
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, property, False), 0, 1024, False, type, &actual,
                           &format, &count, &left, &data) == Success &&
        data != nullptr) {
        // Xlib hands over 32-bit property items as unsigned longs, which take 8 bytes each on
        // 64-bit Linux; reading them as a 32-bit type would give wrong windows.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

std::optional<unsigned long> window_pid(Display* display, Window window) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &actual, &format, &count, &left, &data) == Success &&
        data != nullptr && count == 1) {
        pid = *reinterpret_cast<const unsigned long*>(data);
    }
    if (data != nullptr) XFree(data);
    return pid;
}

}  // namespace

std::vector<ClientWindow> windows_of(Display* display, pid_t pid) {
    std::vector<ClientWindow> out;
    for (unsigned long window : root_list(display, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        // A window without a process id gives an empty optional, which is unequal to any number,
        // so it is skipped too.
        if (window_pid(display, window) != static_cast<unsigned long>(pid)) continue;
        XWindowAttributes attributes;
        Window child = 0;
        ClientWindow found{.window = window};
        // The attributes' own x and y are relative to the parent, which may be the window
        // manager's frame, so the window's corner (0, 0) is translated to the root instead. A
        // window for which either request fails is left out.
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &found.x,
                                   &found.y, &child)) {
            continue;
        }
        found.width = attributes.width;
        found.height = attributes.height;
        found.viewable = attributes.map_state == IsViewable;
        out.push_back(found);
    }
    return out;
}

std::optional<ClientWindow> shown_window_of(Display* display, pid_t pid) {
    for (const ClientWindow& w : windows_of(display, pid)) {
        if (w.viewable) return w;
    }
    return std::nullopt;
}

std::size_t stack_index(Display* display, Window window) {
    const auto stack = root_list(display, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // In a stack of 5, 9, 12 the window 9 gives 1. One that is not listed gives the length, here
    // 3, so callers can tell it from a real place only by comparing with the stack's size.
    return static_cast<std::size_t>(std::ranges::find(stack, window) - stack.begin());
}

}  // namespace mt::platform::linux_impl::testing
