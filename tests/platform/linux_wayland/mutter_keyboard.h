#pragma once
// A keyboard of mutter's own: a session of its remote-desktop service (org.gnome.Mutter.
// RemoteDesktop on the session bus), which makes a virtual keyboard and types key symbols. The
// headless mutter's seat has no keyboard until such a session sends its first key, and without
// one no window ever takes the keyboard focus (GTK counts a window as active only when it has
// it). Mutter ends a session with the connection that made it: the object keeps a connection of
// its own, and closes it when destroyed.

#include <cstdint>
#include <string>

struct _GDBusConnection;

namespace mt::platform::linux_impl::testing {

class MutterKeyboard {
  public:
    MutterKeyboard();
    ~MutterKeyboard();
    MutterKeyboard(const MutterKeyboard&) = delete;
    MutterKeyboard& operator=(const MutterKeyboard&) = delete;
    bool started() const { return !session_.empty(); }
    // Empty while the session runs; else why it does not.
    const std::string& error() const { return error_; }
    // One key, once mutter has taken it.
    bool key(std::uint32_t keysym, bool down);
    // One key sent on without waiting for mutter's answer, as GNOME's portal passes them.
    void pass_key(std::uint32_t keysym, bool down);

  private:
    _GDBusConnection* bus_ = nullptr;
    std::string session_;
    std::string error_;
};

// The rig's keyboard on mutter, made at its first use and kept: a desktop's seat has a keyboard
// before any application starts (a seat without one gets it with a program's first key, and
// the application in front asks for it only then, missing the keys sent meanwhile).
MutterKeyboard& rig_keyboard();

}  // namespace mt::platform::linux_impl::testing
