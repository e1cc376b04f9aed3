#pragma once
// The Wayland services beside the windows, each on its own connection to the compositor: the
// clipboard through the data-control protocol, the applications' windows through the
// foreign-toplevel protocol (wlroots) or KWin's plasma window-management protocol, text typed
// through the input-method protocol, and the seat's keymap. Each answers why it cannot be made
// where the compositor offers no such protocol.

#include "platform/clipboard.h"
#include "platform/foreground_windows.h"
#include "platform/linux/layout_keysyms.h"
#include "platform/synthetic_input.h"

#include <expected>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

std::expected<std::unique_ptr<Clipboard>, std::string> make_data_control_clipboard();
std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_foreign_toplevel_windows();
std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_plasma_windows();
// Types text only: it sends no shortcut keys (sends_shortcuts() is false).
std::expected<std::unique_ptr<SyntheticInput>, std::string> make_input_method_typing();
// The keymap the compositor gives the seat's keyboard, followed as it changes; the layout is
// not known while the seat has no keyboard.
std::expected<std::unique_ptr<LayoutKeysyms>, std::string> make_compositor_keymap();

}  // namespace mt::platform::linux_impl
