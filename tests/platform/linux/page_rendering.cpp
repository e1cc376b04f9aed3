/*
 * Obtains a browser's picture of a page and measures how alike two pictures are.
 * chromium_renders() runs the browser on a temporary profile, waits for it to exit and loads its
 * screenshot through read_png() into packed 0xRRGGBB pixels. matching_cell_share() reduces two
 * such pictures to mean colours per grid cell with cell_means() and counts the cells that agree.
 * save_png() goes the other way, from packed pixels to a file.
 */
#include "page_rendering.h"

#include "child_process.h"
#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace mt::platform::linux_impl::testing {
namespace {

std::expected<Picture, std::string> read_png(const std::string& path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (pixbuf == nullptr) {
        std::string why = error != nullptr ? error->message : "unreadable";
        if (error != nullptr) g_error_free(error);
        return std::unexpected("Chromium's picture cannot be read: " + why);
    }
    Picture picture{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        // Rows are stepped by the stride, not by width times channels, because a pixbuf may pad
        // its rows.
        const guchar* row = bytes + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < picture.width; ++x) {
            const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
            // Bytes 0x12, 0x34, 0x56 become 0x123456. A fourth channel, if there is one, is
            // stepped over and its alpha ignored.
            picture.pixels.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) |
                                     p[2]);
        }
    }
    g_object_unref(pixbuf);
    return picture;
}

struct MeanColour {
    double channel[3] = {0, 0, 0};
};

std::vector<MeanColour> cell_means(const Picture& picture, int columns, int rows) {
    std::vector<MeanColour> means(static_cast<std::size_t>(columns) * rows);
    std::vector<std::size_t> counts(means.size(), 0);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Multiplying before dividing spreads the remainder over the cells and keeps the index
            // below `columns`. With width 100 and 8 columns, x = 12 gives 96 / 100 = 0, x = 13
            // gives 104 / 100 = 1 and x = 99 gives 792 / 100 = 7.
            const std::size_t cell = static_cast<std::size_t>(y * rows / picture.height) * columns +
                                     static_cast<std::size_t>(x * columns / picture.width);
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            for (int c = 0; c < 3; ++c) means[cell].channel[c] += (p >> (16 - 8 * c)) & 0xFF;
            ++counts[cell];
        }
    }
    // A grid finer than the picture leaves cells without pixels: with width 2 and 4 columns, only
    // columns 0 and 2 are filled. Dividing by at least 1 keeps the others at 0.
    for (std::size_t i = 0; i < means.size(); ++i) {
        for (double& c : means[i].channel)
            c /= static_cast<double>(std::max<std::size_t>(counts[i], 1));
    }
    return means;
}

}  // namespace

std::expected<Picture, std::string> chromium_renders(const std::string& url, int width, int height,
                                                     std::chrono::milliseconds settle) {
    // Holds both the profile and the screenshot, so it must last until read_png() has loaded the
    // picture.
    mt::testing::TemporaryFolder folder;
    const std::string shot = (folder.path() / "page.png").string();
    const char* configured = std::getenv("MT_CHROMIUM");
    // An MT_CHROMIUM that is set but empty counts as unset.
    std::string browser =
        configured != nullptr && *configured != '\0' ? configured : "/usr/bin/chromium";
    // The page tests' own switches, and a first paint after the page's start-up has run.
    std::vector<std::string> arguments = {
        browser,
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--force-dark-mode",
        "--user-data-dir=" + (folder.path() / "profile").string(),
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "--virtual-time-budget=" + std::to_string(settle.count()),
        "--screenshot=" + shot,
        url};
    const pid_t pid = start_process(arguments, {}, "/dev/null");
    if (pid < 0) return std::unexpected(browser + " cannot be started");
    // The limit is real time while the page's budget is virtual; the 30 seconds on top leave room
    // for starting and drawing. A settle of 2000 ms waits up to 32 seconds.
    const auto status = wait_for_exit(pid, settle + std::chrono::seconds(30));
    if (!status) return std::unexpected(std::string("Chromium did not finish its picture in time"));
    // The exit status is not looked at: whether the file exists decides.
    if (!std::filesystem::exists(shot))
        return std::unexpected(std::string("Chromium wrote no picture"));
    return read_png(shot);
}

// Pictures of different sizes, or without pixels, score 0. Otherwise a cell counts only if all
// three channels agree, the tolerance included: means of 100 and 110 match at tolerance 10. On an
// 8 by 6 grid, 36 matching cells of 48 give 0.75. `columns` and `rows` must be at least 1.
double matching_cell_share(const Picture& a, const Picture& b, int columns, int rows,
                           int tolerance) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
    const auto first = cell_means(a, columns, rows);
    const auto second = cell_means(b, columns, rows);
    std::size_t matching = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        bool close = true;
        for (int c = 0; c < 3; ++c)
            close = close && std::abs(first[i].channel[c] - second[i].channel[c]) <= tolerance;
        if (close) ++matching;
    }
    return static_cast<double>(matching) / static_cast<double>(first.size());
}

bool save_png(const Picture& picture, const std::string& path) {
    std::vector<guchar> bytes;
    bytes.reserve(picture.pixels.size() * 3);
    for (std::uint32_t p : picture.pixels) {
        bytes.push_back(static_cast<guchar>(p >> 16));
        bytes.push_back(static_cast<guchar>(p >> 8));
        bytes.push_back(static_cast<guchar>(p));
    }
    // The pixbuf borrows `bytes` without copying, so the vector must stay alive and unchanged
    // until the unref below. Rows are packed without padding, hence the stride of width * 3.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                 picture.height, picture.width * 3, nullptr, nullptr);
    // No GError is asked for, so the caller learns only whether saving worked, not why it failed.
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    return saved;
}

}  // namespace mt::platform::linux_impl::testing
