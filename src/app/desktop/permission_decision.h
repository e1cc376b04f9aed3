#pragma once
// Which permission requests of a web view the program grants by itself: the microphone, for its
// own pages, and nothing else. Every other request keeps the browser's default handling.

#include "platform/desktop_windows.h"

#include <string_view>

namespace mt::app {

// What a page asks its web view for: the platform's own kinds.
using PermissionKind = platform::WebPermission;

// `page_authority` is the page host's exact authority, "127.0.0.1:<port>". The port belongs to
// the authority: a loopback address with any other port is another program's page.
bool should_grant_permission(PermissionKind kind, std::string_view uri,
                             std::string_view page_authority);

}  // namespace mt::app
