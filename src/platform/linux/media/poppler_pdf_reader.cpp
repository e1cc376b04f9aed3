/*
 * Opens PDF bytes with poppler, reports page sizes in pixels at 96 per inch and draws pages to
 * RGBA bitmaps. Opening copies the bytes, since the poppler document goes on reading them. To
 * draw, the parent loads the page and starts a bounded child, which renders it and writes the
 * pixels row by row to a descriptor; the parent turns what it receives into a bitmap. The child
 * reports trouble in drawing just by writing too little, so the parent's check of the length
 * decides whether a picture is whole.
 */
#include "platform/linux/media/poppler_pdf_reader.h"

#include "base/logging.h"
#include "platform/posix/signal_safe_file.h"

#include <climits>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

constexpr double kPointsToPixels = 4.0 / 3.0;  // 1/72 inch to 1/96 inch

// The unused second argument is the closure pointer, registered as null in the constructor.
void log_poppler(const std::string& message, void*) {
    log::debug("marrowtindle_lib::platform::pdf", "poppler: {}", message);
}

// In the drawing child: the page as RGBA rows of exactly `width` x `height` pixels, written to
// `out`; nothing is written when poppler gives no such picture.
void draw_rgba(poppler::page& page, std::uint32_t width, std::uint32_t height, int out) {
    const auto rect = page.page_rect();
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    // Picks a resolution for each axis that makes the page fill the requested size: a page 612
    // points wide drawn 816 pixels wide needs 72 x 816 / 612 = 96 dpi. The divisors are above zero
    // because render_page checks them before starting the child.
    const double xres = 72.0 * width / rect.width();
    const double yres = 72.0 * height / rect.height();
    const poppler::image image =
        renderer.render_page(&page, xres, yres, 0, 0, static_cast<int>(width), static_cast<int>(height));
    // The copy loop assumes four bytes per pixel and exactly this size, so another format or size
    // must not reach it.
    if (!image.is_valid() || image.format() != poppler::image::format_argb32 ||
        image.width() != static_cast<int>(width) || image.height() != static_cast<int>(height)) {
        return;
    }
    std::vector<std::uint8_t> row_out(static_cast<std::size_t>(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Steps by poppler's own row length, which may include padding; the rows sent out have
        // none.
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.const_data()) +
                          static_cast<std::size_t>(y) * image.bytes_per_row();
        std::uint8_t* to = row_out.data();
        for (std::uint32_t x = 0; x < width; ++x, to += 4) {
            // Native-endian 0xAARRGGBB: blue, green, red, alpha in memory here.
            to[0] = row[x * 4 + 2];
            to[1] = row[x * 4 + 1];
            to[2] = row[x * 4];
            to[3] = row[x * 4 + 3];
        }
        // After a failed write the rest is pointless: the parent will find the length short and
        // refuse the picture.
        if (!platform::write_all(out,
                                 {reinterpret_cast<const char*>(row_out.data()), row_out.size()}))
            return;
    }
}

class PopplerDocument final : public PdfDocument {
public:
    PopplerDocument(std::vector<char> bytes, std::unique_ptr<poppler::document> document, ChildBounds bounds)
        : bytes_(std::move(bytes)), document_(std::move(document)), bounds_(bounds) {}

    // A negative count from poppler becomes 0, which would otherwise turn into a huge unsigned
    // number and let load() accept bad indexes.
    std::uint64_t page_count() const override {
        return static_cast<std::uint64_t>(std::max(document_->pages(), 0));
    }

    // Converts the page box from points to pixels: an A4 page of 595 x 842 points gives about
    // 793.3 x 1122.7.
    std::expected<PageSize, std::string> page_size(std::uint64_t index) const override {
        const auto page = load(index);
        if (!page) return std::unexpected(std::string("no such page"));
        const auto rect = page->page_rect();
        return PageSize{static_cast<float>(rect.width() * kPointsToPixels),
                        static_cast<float>(rect.height() * kPointsToPixels)};
    }

    std::expected<Bitmap, std::string> render_page(std::uint64_t index, std::uint32_t width, std::uint32_t height,
                                                   const std::atomic<bool>* stop) const override {
        const auto page = load(index);
        if (!page) return std::unexpected(std::string("no such page"));
        const auto rect = page->page_rect();
        // Written as a negated comparison so that NaN is refused too. The INT_MAX tests protect
        // the casts to int in draw_rgba.
        if (!(rect.width() > 0) || !(rect.height() > 0) || width > INT_MAX || height > INT_MAX) {
            return std::unexpected(std::string("the page has no size"));
        }
        // A copy, because the document's bounds are shared by its calls while the stop flag
        // belongs to this one. Without a flag from the caller, the one in the configured bounds
        // stays in force.
        ChildBounds bounds = bounds_;
        if (stop != nullptr) bounds.stop = stop;
        // The pixels have to come back through the descriptor, as memory written in a child
        // process is not seen by the parent.
        auto drawn = run_bounded_child([&](int out) { draw_rgba(*page, width, height, out); }, bounds);
        if (!drawn) {
            switch (drawn.error()) {
                case ChildFailure::TimedOut: return std::unexpected(std::string("the page took too long to draw"));
                case ChildFailure::TooLarge: return std::unexpected(std::string("the page needs too much memory to draw"));
                case ChildFailure::Stopped: return std::unexpected(std::string("the scan was cancelled"));
                case ChildFailure::Failed: break;
            }
            return std::unexpected(std::string("the page cannot be drawn"));
        }
        // Catches a child that ended normally after drawing nothing or a part: 816 x 1056 pixels
        // must arrive as exactly 3,446,784 bytes.
        if (drawn->size() != static_cast<std::size_t>(width) * height * 4) {
            return std::unexpected(std::string("the page cannot be drawn"));
        }
        Bitmap bitmap{.width = width, .height = height, .rgba = {}};
        bitmap.rgba.assign(drawn->begin(), drawn->end());
        return bitmap;
    }

private:
    // The index is checked before it is narrowed to int. create_page hands over ownership, and
    // null stands for a missing page or one poppler cannot load.
    std::unique_ptr<poppler::page> load(std::uint64_t index) const {
        if (index >= page_count()) return nullptr;
        return std::unique_ptr<poppler::page>(document_->create_page(static_cast<int>(index)));
    }

    std::vector<char> bytes_;  // read by the document for its whole life; a move keeps them in place
    // Declared after bytes_ on purpose: members are destroyed in reverse order, so the document
    // goes before the bytes it reads.
    std::unique_ptr<poppler::document> document_;
    ChildBounds bounds_;
};

}  // namespace

// The error function is global to poppler, so it serves every document in the process.
PopplerPdfReader::PopplerPdfReader(ChildBounds page_bounds) : page_bounds_(page_bounds) {
    poppler::set_debug_error_function(log_poppler, nullptr);
}

// Returns null for bytes that are too long for poppler's int length, unreadable or locked. The
// document is loaded from the copy and not from the caller's view, which may end sooner.
std::unique_ptr<PdfDocument> PopplerPdfReader::open(std::string_view bytes) const {
    if (bytes.size() > INT_MAX) return nullptr;
    std::vector<char> owned(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(owned.data(), static_cast<int>(owned.size())));
    if (!document || document->is_locked()) return nullptr;
    return std::make_unique<PopplerDocument>(std::move(owned), std::move(document), page_bounds_);
}

// Tells a locked PDF from a damaged one, as open() gives null for both. It reads the caller's
// bytes without copying them, since the document is gone before the view can end.
bool PopplerPdfReader::is_password_protected(std::string_view bytes) const {
    if (bytes.size() > INT_MAX) return false;
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    return document && document->is_locked();
}

}  // namespace mt::platform::linux_impl
