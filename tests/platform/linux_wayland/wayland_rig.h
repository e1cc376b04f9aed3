#pragma once
// The headless compositor a test runs beside (scripts/desktop-session --wayland=NAME), and the
// small programs of the rig that play another application.

#include "platform/linux/remote_desktop_portal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct _GDBusConnection;

namespace mt::platform::linux_impl::testing {

// "sway" or "mutter".
std::string compositor();
bool on_sway();

// foot, a terminal that is a native Wayland application, in front: what is typed into it goes
// to `file` (cat). Ends it when destroyed.
class FootInFront {
  public:
    explicit FootInFront(std::string file);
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
    std::size_t found_lines_ = 0;  // the Returns that found foot focused
};

// A keyboard of mutter's own: a session of its remote-desktop service (org.gnome.Mutter.
// RemoteDesktop on the session bus), which makes a virtual keyboard and types key symbols.
class MutterKeyboard {
  public:
    MutterKeyboard();
    ~MutterKeyboard();
    MutterKeyboard(const MutterKeyboard&) = delete;
    MutterKeyboard& operator=(const MutterKeyboard&) = delete;
    bool started() const { return !session_.empty(); }
    // One key, once mutter has taken it.
    bool key(std::uint32_t keysym, bool down);
    // One key sent on without waiting for mutter's answer, as GNOME's portal passes them.
    void pass_key(std::uint32_t keysym, bool down);

  private:
    _GDBusConnection* bus_ = nullptr;
    std::string session_;
};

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

// The rig's keyboard on mutter, made at its first use and kept: a desktop's seat has a keyboard
// before any application starts (a seat without one gets it with a program's first key, and
// the application in front asks for it only then, missing the keys sent meanwhile).
MutterKeyboard& rig_keyboard();

// Runs a shell command; its standard output when it exits with 0, none otherwise.
std::optional<std::string> run(const std::string& command);
// A word quoted for the shell.
std::string quoted(const std::string& word);

}  // namespace mt::platform::linux_impl::testing
