#pragma once
// Desktop coordinates. Positions and sizes here are physical pixels unless a name says logical.

#include <cstdint>
#include <optional>
#include <string>

namespace mt::platform {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalRect&) const = default;
    bool contains(PhysicalPosition p) const {
        return std::int64_t{p.x} >= x && std::int64_t{p.x} < std::int64_t{x} + width &&
               std::int64_t{p.y} >= y && std::int64_t{p.y} < std::int64_t{y} + height;
    }
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

// One display monitor as the windowing system reports it.
struct MonitorInfo {
    std::optional<std::string> name;
    PhysicalRect full;       // the whole screen
    PhysicalRect work_area;  // the screen minus task bars
    double scale = 1.0;      // as reported (effective DPI / 96), not corrected
    bool operator==(const MonitorInfo&) const = default;
};

}  // namespace mt::platform
