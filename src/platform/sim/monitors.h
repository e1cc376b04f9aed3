#pragma once
// Monitors a test lays out, and a pointer it moves.

#include "platform/monitors.h"

#include <mutex>

namespace mt::platform::sim {

// One 1920 x 1080 screen at scale 1 with a 40-pixel task bar at the bottom.
MonitorInfo default_sim_monitor();

class SimMonitors final : public Monitors {
  public:
    explicit SimMonitors(std::vector<MonitorInfo> monitors);

    std::vector<MonitorInfo> list() const override;
    std::optional<MonitorInfo> primary() const override;
    std::optional<PhysicalPosition> cursor_position() const override;

    void set_monitors(std::vector<MonitorInfo> monitors);
    void set_cursor_position(std::optional<PhysicalPosition> position);

  private:
    mutable std::mutex mutex_;
    std::vector<MonitorInfo> monitors_;
    std::optional<PhysicalPosition> cursor_;
};

}  // namespace mt::platform::sim
