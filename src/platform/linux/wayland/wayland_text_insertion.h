#pragma once
// Text into other applications on a Wayland desktop: the roads the desktop offers replace the
// simulated ones. Typing needs the windows in front, as on X11 (a delivery needs to know where
// the text went). Keys go through the compositor's input method where it takes one from
// programs; where it does not (GNOME, KDE Plasma), through the desktop's remote-desktop portal,
// whose grant is kept in `typing_grant`; where the windows are known and no typing road is
// offered, nothing is typed and deliveries say so. The clipboard comes separately, and where
// the compositor lets no background program reach it, the platform's own choice (a clipboard
// that holds nothing) stays.

#include "platform/platform.h"

#include <filesystem>

namespace mt::platform::linux_impl {

// `gtk_loop` is GTK's loop, none when the program runs headless: the accessibility bus is read
// on it.
void add_wayland_text_insertion(Platform& p, EventLoop* gtk_loop,
                                const std::filesystem::path& typing_grant);

}  // namespace mt::platform::linux_impl
