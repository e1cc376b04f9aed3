#pragma once
// Icons of other applications on the Linux desktop: the icon a window of the application puts
// on itself (_NET_WM_ICON), else the icon of the application's desktop entry (GIO) drawn by
// the icon theme.

#include "platform/app_icons.h"

#include <expected>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

// Needs the X display; GTK must be started (the theme is used on its thread).
std::expected<std::unique_ptr<AppIcons>, std::string> make_gtk_app_icons();

}  // namespace mt::platform::linux_impl
