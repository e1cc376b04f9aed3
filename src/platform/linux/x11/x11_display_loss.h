#pragma once
// When the X server goes away, every connection to it fails at once: Xlib calls the I/O error
// handler, on whichever thread noticed first, and ends the process with code 1 when it returns
// (GTK's own handler ends it with code 1 itself). The program ends cleanly instead: the handler
// set here runs once, on the thread that noticed, and ends the process; other threads that
// notice meanwhile wait for that end.

#include <functional>

namespace mt::platform::linux_impl {

// Takes the X I/O error from GTK; needs GTK started (it installs its own when it opens the
// display). Until a handler is set, a lost display ends the process with code 1 as before.
void watch_for_display_loss();

// For an X display that is a guest of the desktop (XWayland beside a Wayland compositor): when
// it goes the program stays, logging the loss once, and the program's own connections to it
// (X11Connection) answer nothing from then on.
void outlive_display_loss();

// `on_lost` must end the process; it must not touch the display.
void set_display_lost_handler(std::function<void()> on_lost);

}  // namespace mt::platform::linux_impl
