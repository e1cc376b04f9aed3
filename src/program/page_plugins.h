#pragma once
// The plugin operations the pages call besides their storage, registered with the page host
// (which has already checked them against the calling window's capabilities):
//   window|show, hide, minimize, set_focus, is_visible, is_minimized, is_focused, start_dragging
//     on the caller's own window;
//   app|version; dialog|message, ask, confirm, open, save; path|resolve_directory (the Downloads
//   folder), path|join; clipboard-manager|read_text, write_text (the user's clipboard, not
//   private); notification|is_permission_granted, request_permission, notify; shell|open (https
//   and mailto addresses only); autostart|enable, disable, is_enabled; process|exit, restart.

#include "app/runtime/app_handle.h"

namespace mt::program {

void register_page_plugins(app::AppHandle& app);

// The address shell|open may hand to the system: "https://…" or "mailto:…" (either case), with
// no white space or control character in it.
bool is_openable_address(std::string_view address);

}  // namespace mt::program
