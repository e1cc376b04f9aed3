#include "services/app_config/app_config.h"

#include <algorithm>
#include <cmath>

namespace mt::services::app_config {

// 16 x 16 RGBA: the program icon's dark diagonal gradient with a light dot, drawn by code so
// that no image decoder is needed at start.
platform::IconImage default_window_icon() {
    constexpr int kSide = 16;
    platform::IconImage icon;
    icon.width = kSide;
    icon.height = kSide;
    icon.rgba.reserve(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            double t = (x + y) / double(2 * (kSide - 1));
            // from #0f172a to #1e3a5f along the diagonal
            double r = 0x0f + t * (0x1e - 0x0f);
            double g = 0x17 + t * (0x3a - 0x17);
            double b = 0x2a + t * (0x5f - 0x2a);
            double dx = x - 7.5, dy = y - 7.5;
            if (std::sqrt(dx * dx + dy * dy) < 4.0) r = 0xe2, g = 0xe8, b = 0xf0;
            for (double v : {r, g, b}) {
                icon.rgba.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
            }
            icon.rgba.push_back(255);
        }
    }
    return icon;
}

}  // namespace mt::services::app_config
