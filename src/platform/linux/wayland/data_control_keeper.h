#pragma once
// The keeper's side of a kept clipboard on a compositor that offers data control: reads the
// content from `content_fd`, takes the clipboard while it still holds what the program handed
// over, says so with one byte on `ready_fd`, and serves the content until another application
// takes the clipboard.

namespace mt::platform::linux_impl {

// The keeper's exit code: 0 once another application took the clipboard, else not 0 (the
// content was unreadable, the compositor unreachable or without data control, or the clipboard
// held other content by then).
int keep_data_control_selection(int content_fd, int ready_fd);

}  // namespace mt::platform::linux_impl
