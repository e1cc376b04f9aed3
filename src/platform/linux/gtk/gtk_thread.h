#pragma once
// The thread GTK was started on: the only one that may touch windows, monitors and web views.

namespace mt::platform::linux_impl {

void mark_gtk_thread();
bool on_gtk_thread();

}  // namespace mt::platform::linux_impl
