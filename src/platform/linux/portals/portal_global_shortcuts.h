#pragma once
// Global shortcuts through the desktop's shortcuts portal (org.freedesktop.portal.GlobalShortcuts
// on the session bus): the program proposes a chord for each of its actions, the desktop binds
// them (asking the user where it wants to) and reports their presses. The conversation runs on a
// thread and bus connection of its own; presses are only heard from the portal itself and for
// the program's own session.

#include "platform/event_loop.h"
#include "platform/global_shortcuts.h"

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

// Fails when the session bus cannot be reached or its portal offers no shortcuts. Handlers run
// on `loop`'s thread.
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> make_portal_global_shortcuts(
    EventLoop& loop, std::chrono::milliseconds probe_timeout = std::chrono::seconds(3));

}  // namespace mt::platform::linux_impl
