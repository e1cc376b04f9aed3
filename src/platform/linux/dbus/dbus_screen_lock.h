#pragma once
// Whether the screen is locked, as the desktop announces it on D-Bus: the screen saver's
// ActiveChanged signal (org.freedesktop.ScreenSaver, session bus) and logind's Lock and Unlock
// of this process's session (system bus). Only the names' real owners are listened to. The
// signals are read on a thread of the watch's own, so that no event loop needs to run for it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

struct _GMainLoop;

namespace mt::platform::linux_impl {

struct ScreenLockBuses {
    // Bus addresses; empty: the session's and the system's own.
    std::string session_address;
    std::string system_address;
    // logind's object of this process's session; none: asked of logind.
    std::optional<std::string> login_session_path;
};

class DbusScreenLock {
  public:
    // Returns once the signals are listened to; a bus that cannot be reached is logged once and
    // leaves that source out.
    explicit DbusScreenLock(ScreenLockBuses buses = {});
    ~DbusScreenLock();
    DbusScreenLock(const DbusScreenLock&) = delete;
    DbusScreenLock& operator=(const DbusScreenLock&) = delete;

    // Any thread.
    bool locked() const { return screen_saver_active_.load() || session_locked_.load(); }

  private:
    std::atomic<bool> screen_saver_active_{false};
    std::atomic<bool> session_locked_{false};
    std::atomic<_GMainLoop*> loop_{nullptr};  // set while the watch's thread runs it
    std::thread thread_;
};

}  // namespace mt::platform::linux_impl
