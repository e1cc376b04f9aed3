#pragma once
// The display monitors and the mouse pointer.

#include "platform/geometry.h"

#include <optional>
#include <vector>

namespace mt::platform {

class Monitors {
  public:
    virtual ~Monitors() = default;
    // In the order the system enumerates them.
    virtual std::vector<MonitorInfo> list() const = 0;
    // The monitor that holds the desktop origin.
    virtual std::optional<MonitorInfo> primary() const = 0;
    virtual std::optional<PhysicalPosition> cursor_position() const = 0;
    // The first monitor whose full rectangle holds the point.
    std::optional<MonitorInfo> at(PhysicalPosition point) const {
        for (auto& m : list()) {
            if (m.full.contains(point)) return m;
        }
        return std::nullopt;
    }
};

}  // namespace mt::platform
