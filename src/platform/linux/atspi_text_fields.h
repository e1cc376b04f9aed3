#pragma once
// The accessibility reader of other applications' text fields through AT-SPI: the focused
// element inside the active window, its text, selection and caret (AT-SPI counts offsets in
// characters). An application that offers no accessibility interface (a plain X window, a
// toolkit without the bridge) has no focused element to read: the reader answers none.

#include "platform/text_field_reader.h"

#include <memory>

namespace mt::platform::linux_impl {

// Sessions are null when the session has no accessibility bus.
std::unique_ptr<TextFieldReader> make_atspi_text_field_reader();

}  // namespace mt::platform::linux_impl
