#include "app/desktop/window_state/placement.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mt::app::window_state {
namespace {

template <class Int>
Int saturate(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

double nearest(double v) { return std::round(v); }

bool same_rect(const SavedMonitor& m, const ScreenInfo& s) {
    return m.x == s.full.x && m.y == s.full.y && m.width == s.full.width &&
           m.height == s.full.height;
}

// The one screen matching `pred`, none when zero or several match.
template <class Pred>
std::optional<std::size_t> unique_match(std::span<const ScreenInfo> screens, Pred pred) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (!pred(screens[i])) continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

struct Axis {
    std::int64_t work_start;
    std::int64_t work_size;
    std::int64_t frame;
    std::int64_t wanted;
    std::int64_t minimum;
};

std::int64_t fit_inner(const Axis& a) {
    std::int64_t room = std::max<std::int64_t>(a.work_size - a.frame, 0);
    room = std::max<std::int64_t>(room, 1);
    return std::min(std::max(a.wanted, a.minimum), room);
}

std::int64_t clamp_position(std::int64_t position, const Axis& a, std::int64_t outer) {
    std::int64_t lo = a.work_start;
    std::int64_t hi = std::max(a.work_start + a.work_size - outer, lo);
    return std::clamp(position, lo, hi);
}

}  // namespace

std::int64_t nearest_i64(double v) { return saturate<std::int64_t>(nearest(v)); }
std::int32_t saturate_i32(double v) { return saturate<std::int32_t>(v); }
std::uint32_t saturate_u32(double v) { return saturate<std::uint32_t>(v); }

SavedMonitor saved_monitor_of(const ScreenInfo& screen) {
    return SavedMonitor{screen.name,       screen.full.x,      screen.full.y,
                        screen.full.width, screen.full.height, screen.scale};
}

std::optional<std::size_t> find_saved_screen(const SavedMonitor& m,
                                             std::span<const ScreenInfo> screens) {
    if (m.name) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (screens[i].name == m.name && same_rect(m, screens[i])) return i;
        }
        if (auto i = unique_match(screens, [&](const ScreenInfo& s) {
                return s.name == m.name && s.full.width == m.width && s.full.height == m.height;
            })) {
            return i;
        }
    }
    if (auto i = unique_match(screens, [&](const ScreenInfo& s) { return same_rect(m, s); })) {
        return i;
    }
    if (m.name) {
        return unique_match(screens, [&](const ScreenInfo& s) { return s.name == m.name; });
    }
    return std::nullopt;
}

SavedState reset_filling_normal_size(const SavedState& state, std::span<const ScreenInfo> screens,
                                     LogicalSize default_size) {
    if (!state.maximized || !state.monitor) return state;
    auto index = find_saved_screen(*state.monitor, screens);
    if (!index) return state;
    const ScreenInfo& f = screens[*index];
    const double s = effective_scale(f.scale);
    const double raw[] = {nearest(f.full.x + state.offset_x * s),
                          nearest(f.full.y + state.offset_y * s),
                          nearest((state.width + state.frame_width) * s),
                          nearest((state.height + state.frame_height) * s)};
    constexpr double kI64Limit = 9223372036854775808.0;  // 2^63
    for (double v : raw) {
        if (!(v >= -kI64Limit && v < kI64Limit)) return state;
    }
    const std::int64_t left = saturate<std::int32_t>(raw[0]);
    const std::int64_t top = saturate<std::int32_t>(raw[1]);
    const std::int64_t w = saturate<std::uint32_t>(raw[2]);
    const std::int64_t h = saturate<std::uint32_t>(raw[3]);
    const std::int64_t wx = f.work_area.x, wy = f.work_area.y, ww = f.work_area.width,
                       wh = f.work_area.height;
    const bool filled =
        left <= wx + 4 && top <= wy + 4 && left + w >= wx + ww - 4 && top + h >= wy + wh - 4;
    if (!filled) return state;
    SavedState out = state;
    out.width = default_size.width;
    out.height = default_size.height;
    out.offset_x =
        (f.work_area.x - f.full.x) / s +
        std::floor(
            std::max(0.0, (f.work_area.width / s - default_size.width - state.frame_width) * 0.5));
    out.offset_y =
        (f.work_area.y - f.full.y) / s +
        std::floor(std::max(
            0.0, (f.work_area.height / s - default_size.height - state.frame_height) * 0.5));
    return out;
}

std::optional<Placement> restore_window_placement(const SavedState& state,
                                                  std::span<const ScreenInfo> screens,
                                                  std::optional<std::size_t> primary,
                                                  LogicalSize minimum_size,
                                                  LogicalSize default_size,
                                                  LogicalSize default_frame) {
    if (screens.empty()) return std::nullopt;

    if (state.monitor) {
        if (auto index = find_saved_screen(*state.monitor, screens)) {
            const ScreenInfo& f = screens[*index];
            const double s = effective_scale(f.scale);
            const double left = f.full.x + state.offset_x * s;
            const double top = f.full.y + state.offset_y * s;
            const double w = (state.width + state.frame_width) * s;
            const double h = (state.height + state.frame_height) * s;
            const double need_x = std::min(w, 48 * s);
            const double need_y = std::min(h, 48 * s);
            const bool reachable =
                std::any_of(screens.begin(), screens.end(), [&](const ScreenInfo& sc) {
                    const double ox = std::min(left + w, double(sc.full.x) + sc.full.width) -
                                      std::max(left, double(sc.full.x));
                    const double oy = std::min(top + h, double(sc.full.y) + sc.full.height) -
                                      std::max(top, double(sc.full.y));
                    return ox >= need_x && oy >= need_y;
                });
            if (reachable) {
                Axis ax{f.work_area.x, f.work_area.width,
                        std::max<std::int64_t>(nearest_i64(state.frame_width * s), 0),
                        std::max<std::int64_t>(nearest_i64(state.width * s), 1),
                        std::max<std::int64_t>(
                            saturate<std::int64_t>(std::ceil(minimum_size.width * s)), 1)};
                Axis ay{f.work_area.y, f.work_area.height,
                        std::max<std::int64_t>(nearest_i64(state.frame_height * s), 0),
                        std::max<std::int64_t>(nearest_i64(state.height * s), 1),
                        std::max<std::int64_t>(
                            saturate<std::int64_t>(std::ceil(minimum_size.height * s)), 1)};
                const std::int64_t iw = fit_inner(ax), ih = fit_inner(ay);
                Placement p;
                p.width = saturate<std::uint32_t>(double(iw));
                p.height = saturate<std::uint32_t>(double(ih));
                p.x = saturate<std::int32_t>(
                    double(clamp_position(nearest_i64(left), ax, iw + ax.frame)));
                p.y = saturate<std::int32_t>(
                    double(clamp_position(nearest_i64(top), ay, ih + ay.frame)));
                p.maximized = state.maximized;
                return p;
            }
            log::info(kLogTarget,
                      "[WINDOW-STATE] the saved place is off every screen, using the default");
        }
    }

    const ScreenInfo& d = (primary && *primary < screens.size()) ? screens[*primary] : screens[0];
    const double s = effective_scale(d.scale);
    Axis ax{d.work_area.x, d.work_area.width,
            std::max<std::int64_t>(nearest_i64(default_frame.width * s), 0),
            std::max<std::int64_t>(nearest_i64(default_size.width * s), 1),
            std::max<std::int64_t>(saturate<std::int64_t>(std::ceil(minimum_size.width * s)), 1)};
    Axis ay{d.work_area.y, d.work_area.height,
            std::max<std::int64_t>(nearest_i64(default_frame.height * s), 0),
            std::max<std::int64_t>(nearest_i64(default_size.height * s), 1),
            std::max<std::int64_t>(saturate<std::int64_t>(std::ceil(minimum_size.height * s)), 1)};
    const std::int64_t iw = fit_inner(ax), ih = fit_inner(ay);
    const std::int64_t ow = iw + ax.frame, oh = ih + ay.frame;
    Placement p;
    p.width = saturate<std::uint32_t>(double(iw));
    p.height = saturate<std::uint32_t>(double(ih));
    // Integer division truncates toward zero, as the centring rule wants.
    p.x = saturate<std::int32_t>(
        double(clamp_position(ax.work_start + (ax.work_size - ow) / 2, ax, ow)));
    p.y = saturate<std::int32_t>(
        double(clamp_position(ay.work_start + (ay.work_size - oh) / 2, ay, oh)));
    p.maximized = false;
    return p;
}

CreationPoint choose_creation_point(const Placement& placement,
                                    std::span<const ScreenInfo> screens) {
    auto contains = [&](const ScreenInfo& t) {
        return placement.x >= t.full.x &&
               std::int64_t{placement.x} < std::int64_t{t.full.x} + t.full.width &&
               placement.y >= t.full.y &&
               std::int64_t{placement.y} < std::int64_t{t.full.y} + t.full.height;
    };
    auto target = std::find_if(screens.begin(), screens.end(), contains);
    if (target == screens.end()) return CreationPoint{};
    const std::size_t target_index = static_cast<std::size_t>(target - screens.begin());
    const ScreenInfo& t = *target;
    const double s0 = effective_scale(t.scale);

    auto first_reached = [&](double lx, double ly) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const ScreenInfo& sc = screens[i];
            const double s = effective_scale(sc.scale);
            const double px = nearest(lx * s), py = nearest(ly * s);
            if (px + 16 * s >= sc.full.x && px <= double(sc.full.x) + sc.full.width &&
                py >= sc.full.y && py <= double(sc.full.y) + sc.full.height) {
                return i;
            }
        }
        return std::nullopt;
    };

    const double candidates[4][2] = {
        {double(placement.x), double(placement.y)},
        {t.work_area.x + t.work_area.width * 0.5, t.work_area.y + t.work_area.height * 0.5},
        {t.work_area.x + 0.75 * t.work_area.width, t.work_area.y + 0.25 * t.work_area.height},
        {t.work_area.x + 0.9 * t.work_area.width, t.work_area.y + 0.5 * t.work_area.height},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const double lx = candidates[i][0] / s0, ly = candidates[i][1] / s0;
        if (first_reached(lx, ly) == target_index) {
            return CreationPoint{i == 0 ? CreationKind::Exact : CreationKind::Nearby, lx, ly, s0};
        }
    }
    return CreationPoint{CreationKind::AfterCreation, 0, 0, s0};
}

}  // namespace mt::app::window_state
