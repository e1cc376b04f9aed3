#pragma once
// The X display's CLIPBOARD selection through GTK. The primary selection and the cut buffers are
// never touched: what the program writes goes to CLIPBOARD alone.

#include "platform/clipboard.h"
#include "platform/event_loop.h"

#include <memory>

namespace mt::platform::linux_impl {

// Needs start_gtk_desktop. Calls from other threads are carried to the GTK thread through
// `loop`; on the GTK thread itself, a call serves the main context while it waits for another
// application's answer.
std::unique_ptr<Clipboard> make_gtk_clipboard(EventLoop& loop);

}  // namespace mt::platform::linux_impl
