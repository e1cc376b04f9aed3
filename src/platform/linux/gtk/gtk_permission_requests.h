#pragma once
// A web view's permission requests (microphone, camera, location, notifications, clipboard)
// answered by the shell's decision: a granted request is allowed without a prompt, any other is
// left to WebKit's own handling, which refuses it.

#include "platform/desktop_windows.h"

struct _WebKitWebView;

namespace mt::platform::linux_impl {

// Replaces the handler `view` had; it lives as long as the view. On the GTK thread.
void answer_permission_requests(_WebKitWebView* view, WebPermissionHandler handler);

}  // namespace mt::platform::linux_impl
