#pragma once
// Message, question and file dialogs of GTK: message dialogs, and the desktop's native file
// chooser. Each answer arrives through its completion on the GTK thread.

#include "platform/dialogs.h"

#include <memory>

namespace mt::platform::linux_impl {

// Needs GTK started; every call on the GTK thread.
std::unique_ptr<Dialogs> make_gtk_dialogs();

}  // namespace mt::platform::linux_impl
