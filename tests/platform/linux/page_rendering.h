#pragma once
// A page as the page tests' browser draws it (headless Chromium, as scripts/test-pages runs it),
// and a coarse comparison of two pictures of the same page drawn by different engines: their
// fonts and edges differ, their layout and colours do not.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace mt::platform::linux_impl::testing {

// 0xRRGGBB pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Chromium's picture of `url` in a viewport of `width` by `height`, after the page has had
// `settle` of (virtual) time; the error says why there is none.
std::expected<Picture, std::string> chromium_renders(const std::string& url, int width, int height,
                                                     std::chrono::milliseconds settle);

// The pictures cut into `columns` by `rows` cells: the share of cells whose mean colours lie
// within `tolerance` of each other on every channel. Both must have the same size.
double matching_cell_share(const Picture& a, const Picture& b, int columns, int rows,
                           int tolerance);

// Writes a picture as a PNG file (for a failing test's report).
bool save_png(const Picture& picture, const std::string& path);

}  // namespace mt::platform::linux_impl::testing
