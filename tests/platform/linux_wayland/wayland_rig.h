#pragma once
// The headless compositor a test runs beside (scripts/desktop-session --wayland=NAME), and the
// small programs of the rig that play another application.

#include "platform/clipboard.h"
#include "platform/foreground_windows.h"
#include "platform/synthetic_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform::linux_impl::testing {

// "sway" or "mutter".
std::string compositor();
bool on_sway();

// foot, a terminal that is a native Wayland application, in front: what is typed into it goes
// to `file` (cat) as it is typed, a line ended or not. Ends it when destroyed.
class FootInFront {
  public:
    explicit FootInFront(std::string file);
    ~FootInFront();
    FootInFront(const FootInFront&) = delete;
    FootInFront& operator=(const FootInFront&) = delete;
    int pid() const { return pid_; }
    // What reached the file so far.
    std::string typed() const;
    // Until the compositor names foot as focused (swaymsg; on sway only), at most 20 s.
    bool wait_until_focused() const;

  private:
    std::string file_;
    int pid_ = -1;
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

// Each character pressed and released as typed text.
std::vector<SyntheticKey> typed_keys(const std::string& utf8);
// Ctrl+V pressed and released.
std::vector<SyntheticKey> paste_keys();
// The Unicode text format's block for `utf8`, with its terminating NUL.
std::vector<std::uint8_t> utf16_text_block(const std::string& utf8);
// Empties `clipboard` and puts `utf8` on it as text; false when a step failed.
bool write_clipboard_text(Clipboard& clipboard, const std::string& utf8);

// Runs a shell command; its standard output when it exits with 0, none otherwise.
std::optional<std::string> run(const std::string& command);
// A word quoted for the shell.
std::string quoted(const std::string& word);

}  // namespace mt::platform::linux_impl::testing
