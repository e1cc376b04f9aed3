#include "platform/linux/poppler_pdf_reader.h"

#include "base/logging.h"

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

void log_poppler(const std::string& message, void*) {
    log::debug("marrowtindle_lib::platform::pdf", "poppler: {}", message);
}

class PopplerDocument final : public PdfDocument {
public:
    PopplerDocument(std::vector<char> bytes, std::unique_ptr<poppler::document> document)
        : bytes_(std::move(bytes)), document_(std::move(document)) {}

    std::uint64_t page_count() const override {
        return static_cast<std::uint64_t>(std::max(document_->pages(), 0));
    }

    std::expected<PageSize, std::string> page_size(std::uint64_t index) const override {
        const auto page = load(index);
        if (!page) return std::unexpected(std::string("no such page"));
        const auto rect = page->page_rect();
        return PageSize{static_cast<float>(rect.width() * kPointsToPixels),
                        static_cast<float>(rect.height() * kPointsToPixels)};
    }

    std::expected<Bitmap, std::string> render_page(std::uint64_t index, std::uint32_t width,
                                                   std::uint32_t height) const override {
        const auto page = load(index);
        if (!page) return std::unexpected(std::string("no such page"));
        const auto rect = page->page_rect();
        if (!(rect.width() > 0) || !(rect.height() > 0) || width > INT_MAX || height > INT_MAX) {
            return std::unexpected(std::string("the page has no size"));
        }
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_image_format(poppler::image::format_argb32);
        const double xres = 72.0 * width / rect.width();
        const double yres = 72.0 * height / rect.height();
        const poppler::image image = renderer.render_page(page.get(), xres, yres, 0, 0,
                                                          static_cast<int>(width),
                                                          static_cast<int>(height));
        if (!image.is_valid() || image.format() != poppler::image::format_argb32 ||
            image.width() != static_cast<int>(width) || image.height() != static_cast<int>(height)) {
            return std::unexpected(std::string("the page cannot be drawn"));
        }
        Bitmap bitmap{.width = width, .height = height, .rgba = {}};
        bitmap.rgba.resize(static_cast<std::size_t>(width) * height * 4);
        std::uint8_t* out = bitmap.rgba.data();
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(image.const_data()) +
                              static_cast<std::size_t>(y) * image.bytes_per_row();
            for (std::uint32_t x = 0; x < width; ++x, out += 4) {
                // Native-endian 0xAARRGGBB: blue, green, red, alpha in memory here.
                out[0] = row[x * 4 + 2];
                out[1] = row[x * 4 + 1];
                out[2] = row[x * 4];
                out[3] = row[x * 4 + 3];
            }
        }
        return bitmap;
    }

private:
    std::unique_ptr<poppler::page> load(std::uint64_t index) const {
        if (index >= page_count()) return nullptr;
        return std::unique_ptr<poppler::page>(document_->create_page(static_cast<int>(index)));
    }

    std::vector<char> bytes_;  // read by the document for its whole life; a move keeps them in place
    std::unique_ptr<poppler::document> document_;
};

}  // namespace

PopplerPdfReader::PopplerPdfReader() { poppler::set_debug_error_function(log_poppler, nullptr); }

std::unique_ptr<PdfDocument> PopplerPdfReader::open(std::string_view bytes) const {
    if (bytes.size() > INT_MAX) return nullptr;
    std::vector<char> owned(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(owned.data(), static_cast<int>(owned.size())));
    if (!document || document->is_locked()) return nullptr;
    return std::make_unique<PopplerDocument>(std::move(owned), std::move(document));
}

}  // namespace mt::platform::linux_impl
