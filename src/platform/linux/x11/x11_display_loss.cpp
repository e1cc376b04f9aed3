#include "platform/linux/x11/x11_display_loss.h"

#include "base/logging.h"

#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kX11DisplayLossLogTarget = "marrowtindle_lib::platform::display";

std::mutex handler_mutex;
std::shared_ptr<const std::function<void()>> lost_handler;
std::atomic<bool> noticed{false};

int on_io_error(Display* display) {
    if (noticed.exchange(true)) {
        // Another thread is ending the process.
        for (;;) ::pause();
    }
    std::shared_ptr<const std::function<void()>> handler;
    {
        const std::lock_guard lock(handler_mutex);
        handler = lost_handler;
    }
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    log::error(kX11DisplayLossLogTarget,
               "The connection to the X display {} was lost: the program ends",
               name != nullptr ? name : "");
    if (handler && *handler) (*handler)();
    std::_Exit(1);
}

int on_guest_display_lost(Display* display) {
    if (!noticed.exchange(true)) {
        const char* name = display != nullptr ? DisplayString(display) : nullptr;
        log::warn(kX11DisplayLossLogTarget,
                  "The connection to the X display {} was lost: X11 applications get "
                  "no more keys from the program",
                  name != nullptr ? name : "");
    }
    return 0;
}

}  // namespace

void watch_for_display_loss() { XSetIOErrorHandler(&on_io_error); }

void outlive_display_loss() { XSetIOErrorHandler(&on_guest_display_lost); }

void set_display_lost_handler(std::function<void()> on_lost) {
    auto handler = std::make_shared<const std::function<void()>>(std::move(on_lost));
    const std::lock_guard lock(handler_mutex);
    lost_handler = std::move(handler);
}

}  // namespace mt::platform::linux_impl
