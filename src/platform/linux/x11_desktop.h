#pragma once
// The X11 services beside the windows: global shortcuts grabbed on the root window, keys typed
// through XTest, and other applications' windows as the window manager reports them. Each has its own connection to the X server.

#include "platform/event_loop.h"
#include "platform/foreground_windows.h"
#include "platform/global_shortcuts.h"
#include "platform/synthetic_input.h"

#include <expected>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

// Handlers run on `loop`'s thread.
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> make_x11_global_shortcuts(
    EventLoop& loop);

std::expected<std::unique_ptr<SyntheticInput>, std::string> make_xtest_synthetic_input();

std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_x11_foreground_windows();

}  // namespace mt::platform::linux_impl
