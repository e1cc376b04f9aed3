#pragma once
// Text into other applications on a Wayland desktop: the roads the compositor offers replace
// the simulated ones. Typing through the compositor's input method and the windows in front go
// together, as on X11 (a delivery needs to know where the text went); where the compositor
// takes no input method from programs (GNOME, KDE Plasma), keys go through the desktop's
// remote-desktop portal, whose grant is kept in `typing_grant`. The clipboard comes separately,
// and where the compositor lets no background program reach it, the platform's own choice (a
// clipboard that holds nothing) stays.

#include "platform/platform.h"

#include <filesystem>

namespace mt::platform::linux_impl {

void add_wayland_text_insertion(Platform& p, const std::filesystem::path& typing_grant);

}  // namespace mt::platform::linux_impl
