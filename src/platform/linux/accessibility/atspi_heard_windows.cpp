#include "platform/linux/accessibility/atspi_heard_windows.h"

#include "platform/linux/system/process_facts.h"

#include <algorithm>

namespace mt::platform::linux_impl {

void HeardWindows::activated(HeardWindow heard) {
    if (heard.address.bus_name.empty()) return;
    std::lock_guard lock(mutex_);
    auto known = find(heard.address);
    if (known == windows_.end()) {
        heard.window = next_window_++;
        windows_.push_front({std::move(heard), true});
        return;
    }
    heard.window = known->heard.window;
    if (!heard.pid) heard.pid = known->heard.pid;
    known->heard = std::move(heard);
    known->active = true;
    windows_.splice(windows_.begin(), windows_, known);  // front first
}

void HeardWindows::deactivated(const WindowAddress& address) {
    std::lock_guard lock(mutex_);
    if (auto known = find(address); known != windows_.end()) known->active = false;
}

void HeardWindows::closed(const WindowAddress& address) {
    std::lock_guard lock(mutex_);
    if (auto known = find(address); known != windows_.end()) windows_.erase(known);
}

WindowHandle HeardWindows::active() {
    std::lock_guard lock(mutex_);
    forget_ended();
    const auto front = std::find_if(windows_.begin(), windows_.end(),
                                    [](const Known& known) { return known.active; });
    return front != windows_.end() ? front->heard.window : 0;
}

std::optional<HeardWindow> HeardWindows::window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    forget_ended();
    for (const auto& known : windows_) {
        if (known.heard.window == window) return known.heard;
    }
    return std::nullopt;
}

std::vector<TopLevelWindow> HeardWindows::listed() {
    std::lock_guard lock(mutex_);
    forget_ended();
    std::vector<TopLevelWindow> out;
    for (const auto& known : windows_) {
        out.push_back({known.heard.window, known.heard.pid.value_or(0), true, false});
    }
    return out;
}

std::list<HeardWindows::Known>::iterator HeardWindows::find(const WindowAddress& address) {
    return std::find_if(windows_.begin(), windows_.end(),
                        [&](const Known& known) { return known.heard.address == address; });
}

void HeardWindows::forget_ended() {
    windows_.remove_if([](const Known& known) {
        return known.heard.pid && !process_is_running(*known.heard.pid);
    });
}

}  // namespace mt::platform::linux_impl
