#pragma once
// Drawing the pages of a PDF document as pictures.

#include "platform/bitmap.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace mt::platform {

// A page's size in device-independent pixels (1/96 inch).
struct PageSize {
    float width = 0;
    float height = 0;
};

class PdfDocument {
public:
    virtual ~PdfDocument() = default;
    virtual std::uint64_t page_count() const = 0;
    virtual std::expected<PageSize, std::string> page_size(std::uint64_t index) const = 0;
    // Draws the whole page into exactly `width` x `height` pixels. A page's drawing is bounded
    // in time and memory; `stop`, when given and set, ends it early.
    virtual std::expected<Bitmap, std::string> render_page(std::uint64_t index, std::uint32_t width,
                                                           std::uint32_t height,
                                                           const std::atomic<bool>* stop = nullptr) const = 0;
};

class PdfReader {
public:
    virtual ~PdfReader() = default;
    // None for a document that is damaged, not a PDF, or locked by a password.
    virtual std::unique_ptr<PdfDocument> open(std::string_view bytes) const = 0;
    // For a document open() refused: whether it is a PDF locked by a password (rather than
    // damaged or no PDF at all).
    virtual bool is_password_protected(std::string_view bytes) const = 0;
};

}  // namespace mt::platform
