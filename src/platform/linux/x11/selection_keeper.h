#pragma once
// The keeper's side of a kept clipboard: a process of its own that reads the content from
// `content_fd`, takes the CLIPBOARD selection from the window that owned it, says so with one
// byte on `ready_fd`, and serves the content until another application takes the selection.

namespace mt::platform::linux_impl {

// The keeper's exit code: 0 once another application took the selection, else not 0 (the
// content was unreadable, the display unreachable, or the owner had already changed).
int keep_clipboard_selection(int content_fd, int ready_fd);

}  // namespace mt::platform::linux_impl
