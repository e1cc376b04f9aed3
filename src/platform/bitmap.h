#pragma once
// A decoded picture in memory: 8-bit red, green, blue and alpha per pixel, rows top to bottom.

#include <cstdint>
#include <vector>

namespace mt::platform {

struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace mt::platform
