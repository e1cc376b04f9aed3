#pragma once
// The headless compositor a test runs beside (scripts/desktop-session --wayland=NAME), and the
// small programs of the rig that play another application.

#include "platform/foreground_windows.h"

#include <optional>
#include <string>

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

// Runs a shell command; its standard output when it exits with 0, none otherwise.
std::optional<std::string> run(const std::string& command);
// A word quoted for the shell.
std::string quoted(const std::string& word);

}  // namespace mt::platform::linux_impl::testing
