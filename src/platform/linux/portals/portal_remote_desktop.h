#pragma once
// Keys typed into the application in front through the desktop's remote-desktop portal
// (org.freedesktop.portal.RemoteDesktop on the session bus), where the compositor lets no
// program type otherwise (GNOME, KDE Plasma). The first send opens a keyboard session: the
// desktop asks the user once, and the grant it hands back is kept in `grant_file` (private to
// the user) so that later runs are let in without asking. Each key goes as the key symbol it
// types; the desktop finds a key for it in the layout in force, so a character that layout has
// no key for cannot be typed, and a batch holding one is not sent at all.

#include "platform/linux/layout_keysyms.h"
#include "platform/synthetic_input.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

struct PortalTypingOptions {
    std::filesystem::path grant_file;
    // The layout's keys; without it every symbol is sent.
    std::unique_ptr<LayoutKeysyms> layout;
    std::chrono::milliseconds probe_timeout = std::chrono::seconds(3);
    // How long a send waits for the desktop to open the session (the user may be asked).
    std::chrono::milliseconds start_limit = std::chrono::seconds(60);
};

// Fails when the session bus cannot be reached or its portal offers no remote desktop.
std::expected<std::unique_ptr<SyntheticInput>, std::string> make_portal_typing(
    PortalTypingOptions options);

}  // namespace mt::platform::linux_impl
