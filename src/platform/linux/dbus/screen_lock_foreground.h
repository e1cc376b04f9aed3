#pragma once
// Other applications' windows with the screen lock of the desktop's own announcements: while
// `locked` answers true, the input desktop is the lock screen's ("Winlogon"), which is what the
// screen-lock test of text insertion reads. Everything else is `inner`'s.

#include "platform/foreground_windows.h"

#include <functional>
#include <memory>

namespace mt::platform::linux_impl {

std::unique_ptr<ForegroundWindows> with_screen_lock(std::unique_ptr<ForegroundWindows> inner,
                                                    std::function<bool()> locked);

}  // namespace mt::platform::linux_impl
