#pragma once
// The headless compositor a test runs beside (scripts/desktop-session --wayland=NAME), and the
// small programs of the rig that play another application.

#include "mutter_keyboard.h"
#include "platform/clipboard.h"
#include "platform/foreground_windows.h"
#include "platform/linux/remote_desktop_portal.h"
#include "platform/synthetic_input.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform::linux_impl::testing {

// "sway", "mutter" or "kwin".
std::string compositor();
bool on_sway();

// foot, a terminal that is a native Wayland application, in front: what is typed into it goes
// to `file` (cat) as it is typed, a line ended or not. With `app_id` its windows carry that
// application id instead of its own name. Ends it when destroyed.
class FootInFront {
  public:
    explicit FootInFront(std::string file, const std::string& app_id = "");
    ~FootInFront();
    FootInFront(const FootInFront&) = delete;
    FootInFront& operator=(const FootInFront&) = delete;
    int pid() const { return pid_; }
    // What reached the file so far (after the lines that found foot focused, on mutter).
    std::string typed() const;
    // Until foot has the keyboard, at most 20 s: sway names the focused window; mutter tells
    // nobody, so the rig's keyboard types Return until a line reaches the file.
    bool wait_until_focused();

  private:
    std::string file_;
    int pid_ = -1;
    std::size_t found_lines_ = 0;  // the Returns pressed while looking for focus
};

// UTF-8 of what a window record answered, "(none)" for no answer.
std::string utf8(const std::optional<std::u16string>& units);
// Until the window in front is one of `pid`'s (titled `title`, when one is given), at most 20 s;
// that window, or 0.
WindowHandle front_window_of(const ForegroundWindows& windows, int pid,
                             const std::string& title = "");

// The window `windows` names in front once its class is `window_class`, waiting at most 20 s;
// none when it never is.
std::optional<WindowHandle> front_window_of_class(const ForegroundWindows& windows,
                                                  const std::string& window_class);

// On sway with XWayland beside it (MT_WAYLAND_XWAYLAND=1): DISPLAY names its X display.
bool xwayland_beside();
// What an X client reads from the CLIPBOARD selection; none when it could not ask.
std::optional<std::string> x_clipboard_text();

// Ctrl+V pressed and released.
std::vector<SyntheticKey> paste_keys();
// The Unicode text format's block for `utf8`, with its terminating NUL.
std::vector<std::uint8_t> utf16_text_block(const std::string& utf8);
// Empties `clipboard` and puts `utf8` on it as text; false when a step failed.
bool write_clipboard_text(Clipboard& clipboard, const std::string& utf8);

// The desktop's remote-desktop portal in front of mutter, as GNOME's portal stands: a stand-in
// portal that opens a session of mutter's remote-desktop service at every start and passes it
// each key without waiting for mutter's answer.
class PortalBeforeMutter {
  public:
    PortalBeforeMutter();
    StandInRemoteDesktop& portal() { return *portal_; }

  private:
    std::unique_ptr<MutterKeyboard> session_;  // the portal's answers use it: declared before
    std::unique_ptr<StandInRemoteDesktop> portal_;
};

// Runs a shell command; its standard output when it exits with 0, none otherwise.
std::optional<std::string> run(const std::string& command);
// A word quoted for the shell.
std::string quoted(const std::string& word);

}  // namespace mt::platform::linux_impl::testing
