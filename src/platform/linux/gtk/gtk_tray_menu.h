#pragma once
// The tray's plain-data menu as a GTK menu: built whole from the data each time the menu
// changes, never edited in place.

#include "platform/tray.h"

#include <functional>
#include <string>

struct _GtkWidget;

namespace mt::platform::linux_impl {

using TrayItemHandler = std::function<void(const std::string& item_id)>;

// A new GtkMenu holding `menu`'s entries; choosing an item (also one in a submenu) calls
// `on_item` with its id. The caller owns the one reference it has. On the GTK thread.
_GtkWidget* build_gtk_tray_menu(const TrayMenu& menu, TrayItemHandler on_item);

}  // namespace mt::platform::linux_impl
