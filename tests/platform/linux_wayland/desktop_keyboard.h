#pragma once
// A keyboard on the headless mutter's seat, as every real seat has one: without it no window
// ever takes the keyboard focus, and GTK counts a window as active only when it has the focus.
// It is the virtual keyboard of a remote-desktop session, which mutter adds once a key is sent
// through it. Mutter ends the session when its caller leaves the bus: the object keeps its
// connection open, and ends the session when destroyed.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace mt::platform::linux_impl::testing {

class DesktopKeyboard {
  public:
    DesktopKeyboard();
    ~DesktopKeyboard();
    DesktopKeyboard(const DesktopKeyboard&) = delete;
    DesktopKeyboard& operator=(const DesktopKeyboard&) = delete;
    // Empty once the keyboard is on the seat; else why it is not.
    const std::string& error() const { return error_; }

  private:
    GDBusConnection* bus_ = nullptr;
    std::string session_;
    std::string error_;
};

}  // namespace mt::platform::linux_impl::testing
