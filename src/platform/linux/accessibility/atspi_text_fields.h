#pragma once
// The accessibility reader of other applications' text fields through AT-SPI: the focused
// element inside the active window, its text, selection and caret (AT-SPI counts offsets in
// characters). An application that offers no accessibility interface (a plain X window, a
// toolkit without the bridge) has no focused element to read: the reader answers none.

#include "platform/event_loop.h"
#include "platform/text_field_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mt::platform::linux_impl {

// The process of the window in front, when it can be told.
using FrontProcess = std::function<std::optional<std::uint32_t>()>;

// Sessions are null when the session has no accessibility bus. With `front`, only the
// application of the window in front is asked for its focus: every call into another
// application waits on that application's main loop, and a busy one held each read up to the
// call limit. With `loop` (GTK's), every call into libatspi runs on the loop's thread, whichever
// thread asks: the process has one accessibility bus connection, on which GTK's bridge answers
// for this program's own windows; without it, on the thread that asks. libatspi is one for the
// process: the last reader made decides.
std::unique_ptr<TextFieldReader> make_atspi_text_field_reader(FrontProcess front = {},
                                                              EventLoop* loop = nullptr);

}  // namespace mt::platform::linux_impl
