/*
 * Keeps a list of monitors and an optional cursor position under one mutex, hands out copies of
 * them and lets both be replaced while in use.
 */
#include "platform/sim/monitors.h"

namespace mt::platform::sim {

MonitorInfo default_sim_monitor() {
    return MonitorInfo{"SIM-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
}

SimMonitors::SimMonitors(std::vector<MonitorInfo> monitors) : monitors_(std::move(monitors)) {
    if (!monitors_.empty()) {
        // The cursor starts at the centre of the first monitor: (960, 540) for the default one.
        const auto& first = monitors_.front().full;
        cursor_ = PhysicalPosition{first.x + static_cast<std::int32_t>(first.width / 2),
                                   first.y + static_cast<std::int32_t>(first.height / 2)};
    }
}

std::vector<MonitorInfo> SimMonitors::list() const {
    std::lock_guard lock(mutex_);
    return monitors_;
}

std::optional<MonitorInfo> SimMonitors::primary() const {
    std::lock_guard lock(mutex_);
    for (const auto& m : monitors_) {
        // The primary monitor is the first whose full area contains the origin, whatever its place
        // in the list; without one there is no primary.
        if (m.full.contains({0, 0})) return m;
    }
    return std::nullopt;
}

std::optional<PhysicalPosition> SimMonitors::cursor_position() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

void SimMonitors::set_monitors(std::vector<MonitorInfo> monitors) {
    std::lock_guard lock(mutex_);
    // The cursor keeps its position, even if no new monitor covers it.
    monitors_ = std::move(monitors);
}

void SimMonitors::set_cursor_position(std::optional<PhysicalPosition> position) {
    std::lock_guard lock(mutex_);
    cursor_ = position;
}

}  // namespace mt::platform::sim
